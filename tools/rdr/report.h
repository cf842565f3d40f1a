// The scripting contract: a run ends with one exit code and, under --json, exactly one JSON
// document on stdout, {"ok": ..., the command's members..., "error": null or {code, message}},
// shaped the same whether the run succeeded or not.
#pragma once

#include <string>

#include "json.h"

namespace rdrtool {

// The document the running command fills; "ok" and "error" are set by Finish.
Json& Doc();

// Records the run's failure (the first one counts: later ones follow from it), says it on
// stderr as "rdr: message" and returns `exitCode`. `code` is a stable word for scripts.
int Fail(int exitCode, const std::string& code, const std::string& message);
// The same without the message on stderr, for a failure already told there.
int Record(int exitCode, const std::string& code, const std::string& message);

// Whether a failure has been recorded.
bool Failed();

// Ends the run: prints the document under --json and returns `exitCode`. A failure that no
// Fail described gets the exit code's own word.
int Finish(int exitCode, bool json);

}  // namespace rdrtool
