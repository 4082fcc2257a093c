// The script bridge's operations, each once: its name, the windows that may call it, the arguments it
// checks before anything runs, and its handler. The permission check and the dispatch both read this table;
// the build writes the name → callers part out for the browser tests' stand-in of the shell.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "bridge.h"
#include "permissions.h"

namespace vemo {

// How one named argument is checked: a text, a boolean, or a whole number 0 … 2^53 − 1 (a close
// request's id); the optional kinds may be missing or null.
enum class ArgKind { Text, OptionalText, Flag, OptionalFlag, Id };

struct ArgCheck {
  const char* key;
  ArgKind kind;
};

// A call that passed the permission and argument checks, as its handler gets it. `reply` is called exactly
// once, on the main thread.
struct OperationCall {
  BridgeHost& host;
  FileScope& scope;
  const std::string& label;
  const std::string& op;
  Args& args;
  Reply reply;
};

using OperationHandler = void (*)(OperationCall& call);

struct BridgeOperation {
  std::string_view op;  // "area:name", as the page names it
  std::string_view area;
  Callers callers;
  std::vector<ArgCheck> checks;  // in order; the first failure is the answer
  OperationHandler handler;      // null: granted, but not offered by this shell ("unknown operation")
};

// The program's table. Operations not in it are refused for every window.
const std::vector<BridgeOperation>& bridge_operations();

const BridgeOperation* find_operation(const std::vector<BridgeOperation>& table, std::string_view op);

// Runs the checks of `checks` on `args`: nothing when all pass, else the failure to answer.
std::optional<CallResult> check_args(const std::vector<ArgCheck>& checks, Args& args);

// {"op": "main" | "floating" | "both", …}: who may call what, for the stand-in of the shell.
std::string callers_json(const std::vector<BridgeOperation>& table);

CallResult bad_args(const std::string& op, const std::string& why);

}  // namespace vemo
