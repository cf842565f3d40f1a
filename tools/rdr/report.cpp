/*
 * Holds one JSON document and the first failure for the whole process and turns them into the
 * final output and exit code. Commands add members through Doc and report trouble through Fail or
 * Record. Finish has to come last, since it overwrites "ok" and "error" before printing.
 */
#include "report.h"

#include <cstdio>
#include <optional>

#include "exit_codes.h"

namespace rdrtool {

namespace {

struct Failure {
  std::string code;
  std::string message;
  int exitCode = kExitRefused;
};

Json& Document() {
  // Setting "ok" at creation puts it first in the output; Finish later replaces the value in
  // place.
  static Json document = Json::Object().Set("ok", false);
  return document;
}

std::optional<Failure>& FirstFailure() {
  static std::optional<Failure> failure;
  return failure;
}

Failure ForExitCode(int exitCode) {
  switch (exitCode) {
    case kExitNoReader:
      return {"no_reader", "no reader", exitCode};
    case kExitUsage:
      return {"usage", "usage error", exitCode};
    default:
      return {"refused", "refused", exitCode};
  }
}

}  // namespace

Json& Doc() {
  return Document();
}

int Fail(int exitCode, const std::string& code, const std::string& message) {
  std::fprintf(stderr, "rdr: %s\n", message.c_str());
  return Record(exitCode, code, message);
}

int Record(int exitCode, const std::string& code, const std::string& message) {
  // Later failures are dropped here, though Fail has still printed their messages.
  if (!FirstFailure()) FirstFailure() = Failure{code, message, exitCode};
  return exitCode;
}

bool Failed() {
  return FirstFailure().has_value();
}

int Finish(int exitCode, bool json) {
  // A step that failed fails the run, whatever the command concluded.
  if (exitCode == kExitOk && FirstFailure()) exitCode = FirstFailure()->exitCode;
  Json& document = Document();
  document.Set("ok", exitCode == kExitOk);
  if (exitCode == kExitOk) {
    document.Set("error", Json());
  } else {
    // The caller's exit code stands even if the recorded failure carries another one.
    const Failure failure = FirstFailure().value_or(ForExitCode(exitCode));
    document.Set("error", Json::Object().Set("code", failure.code).Set("message", failure.message));
  }
  if (json) {
    std::printf("%s\n", document.Dump().c_str());
    std::fflush(stdout);
  }
  return exitCode;
}

}  // namespace rdrtool
