// The command keywords in the order of their codes (1 to 50). The tool sees only the exports,
// so it keeps its own copy of the texts; RDR_IsCommandAvailable tells what a model has.
#pragma once

#include <array>

namespace rdrtool {

inline constexpr std::array<const char*, 50> kKeywords = {
    "reset",          "select",          "version",        "antenna on",      "antenna off",
    "use iso14443a",  "use iso14443b",   "use all",        "use tagit",       "use iso15693",
    "use icode epc",  "use icode",       "use sr176",      "lock block",      "read userport",
    "write userport", "read register",   "write register", "write masterkey", "multiselect",
    "multilist",      "continuous read", "transfer data",  "login",           "read block",
    "write block",    "read vblock",     "write vblock",   "inc vblock",      "dec vblock",
    "copy vblock",    "led green",       "led red",        "led off",         "highspeed select",
    "iso reqa",       "iso reqb",        "iso wupa",       "iso wupb",        "iso apdu",
    "iso attrib",     "iso hlta",        "iso hltb",       "iso rats",        "iso pps",
    "iso sel1",       "iso sel2",        "iso sel3",       "iso slotmarker",  "use icode uid",
};

}  // namespace rdrtool
