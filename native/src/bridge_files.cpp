// The bridge's file dialogs and file operations: what the student picks becomes reachable, and every file
// call is checked against the scope and run one after another off the main thread.
#include "bridge_files.h"

#include <memory>

#include "base64.h"
#include "fs_access.h"

namespace vemo {
namespace {

// --- file dialogs

std::optional<std::vector<DialogFilter>> read_filters(const json& v) {
  // Null gives an empty list, while nothing at all means a malformed value; the caller refuses
  // only the latter.
  std::vector<DialogFilter> out;
  if (v.is_null()) return out;
  if (!v.is_array()) return std::nullopt;
  for (const json& f : v) {
    if (!f.is_object() || !f.contains("name") || !f["name"].is_string()) return std::nullopt;
    DialogFilter filter{f["name"].get<std::string>(), {}};
    // The conditional yields a temporary that this reference keeps alive through the loop body. A
    // missing list becomes null and is refused just below.
    const json& ext = f.contains("extensions") ? f["extensions"] : json();
    if (!ext.is_array()) return std::nullopt;
    for (const json& e : ext) {
      if (!e.is_string()) return std::nullopt;
      filter.extensions.push_back(e.get<std::string>());
    }
    out.push_back(std::move(filter));
  }
  return out;
}

}  // namespace

// check_args goes through these before the dialog handler runs. `filters` is not among them,
// because its shape is tested by read_filters. The operation table copies this vector when it is
// first built, so that must happen after static initialisation.
const std::vector<ArgCheck> kDialogChecks = {{"multiple", ArgKind::OptionalFlag},
                                             {"directory", ArgKind::OptionalFlag},
                                             {"recursive", ArgKind::OptionalFlag},
                                             {"title", ArgKind::OptionalText},
                                             {"defaultPath", ArgKind::OptionalText}};

namespace {

// One body serves both dialogs; kSave is fixed by dialog_open and dialog_save below.
template <bool kSave>
void dialog(OperationCall& c) {
  DialogRequest request;
  request.save = kSave;
  request.multiple = c.args.boolean("multiple", false).value_or(false);
  request.directory = c.args.boolean("directory", false).value_or(false);
  // Absent means true here, unlike the two flags above and unlike make_dir, where an absent
  // "recursive" means false.
  request.recursive = c.args.boolean("recursive", false).value_or(true);
  request.title = c.args.text("title", false).value_or("");
  request.default_path = c.args.text("defaultPath", false);
  const auto filters = read_filters(c.args.any("filters"));
  if (!filters) return c.reply(bad_args(c.op, "`filters` must be a list of {name, extensions}"));
  request.filters = *filters;
  // Saving names one file, so both flags are cleared whatever the page sent. The callback then
  // adds a file, not a folder, and answers with a single path.
  if (request.save) request.multiple = request.directory = false;

  FileScope& scope = c.scope;
  // Moved out only now, since the refusal of bad filters above still answers through c.reply. The
  // callback may run after c is gone, so it holds the shared reply, a copy of the request and a
  // reference to the scope, which must still exist then.
  auto shared = std::make_shared<Reply>(std::move(c.reply));
  c.host.show_dialog(c.label, request,
                     [&scope, request, shared](std::optional<std::vector<std::string>> paths, std::string error) {
                       if (!error.empty()) return (*shared)(CallResult::failure(error));
                       // Cancelling is not a failure: the page gets a success without a value.
                       if (!paths || paths->empty()) return (*shared)(CallResult::success());
                       // What the student picked becomes reachable, now and after a restart.
                       for (const std::string& p : *paths) {
                         if (request.directory) {
                           scope.add_folder(p, request.recursive);
                         } else {
                           scope.add_file(p);
                         }
                       }
                       // The answer's shape follows the request, not the number picked: with
                       // "multiple", even one path comes as a list.
                       if (request.multiple) return (*shared)(CallResult::success(json(*paths)));
                       (*shared)(CallResult::success(paths->front()));
                     });
}

// --- files: checked against the scope and run one after another off the main thread

using FileJob = std::function<CallResult(const std::string& given, const std::string& real)>;

// Shared path of the file operations: queue the job, check the scope, run it, answer on the main
// thread. The path is copied out now because c does not last until the job runs, and it is
// dereferenced untested, so an operation's table row must require "path".
void run_file_job(OperationCall& c, FileJob job) {
  BridgeHost& host = c.host;
  FileScope& scope = c.scope;
  auto shared = std::make_shared<Reply>(std::move(c.reply));
  host.run_serial([&host, &scope, given = *c.args.text("path"), job = std::move(job), shared] {
    // Checked inside the queued job, right before the file work, so the answer reflects the state
    // left by the jobs ahead of it.
    const ScopeCheck check = scope.check(given);
    // A refused path never reaches the job. The job gets the path as the page wrote it and the
    // resolved one from the check.
    CallResult result = check.ok ? job(given, check.resolved) : CallResult::failure(check.error, kCodeForbidden);
    host.post_main([shared, result = std::move(result)] { (*shared)(result); });
  });
}

// For operations that need nothing but the path; the function is a template argument, so each one
// becomes a plain handler without captures.
template <CallResult (*kRead)(const std::string&, const std::string&)>
void file_read(OperationCall& c) {
  run_file_job(c, kRead);
}

void make_dir(OperationCall& c) {
  const bool recursive = c.args.boolean("recursive", false).value_or(false);
  run_file_job(
      c, [recursive](const std::string& given, const std::string& real) { return fs_mkdir(given, real, recursive); });
}

// The content moves into the job, which must own it until its turn comes.
void write_content(OperationCall& c, std::string content) {
  run_file_job(c, [content = std::move(content)](const std::string& given, const std::string& real) {
    return fs_write(given, real, content);
  });
}

void write_text(OperationCall& c) { write_content(c, *c.args.text("text")); }

// Decoding happens before queueing, so bad base64 is refused without touching a file, and also
// before the path is checked against the scope.
void write_bytes(OperationCall& c) {
  auto bytes = base64_decode(*c.args.text("data"));
  if (!bytes) return c.reply(bad_args(c.op, "`data` must be base64 text"));
  write_content(c, std::move(*bytes));
}

}  // namespace

void dialog_open(OperationCall& c) { dialog<false>(c); }
void dialog_save(OperationCall& c) { dialog<true>(c); }
void file_exists(OperationCall& c) { file_read<fs_exists>(c); }
void file_read_dir(OperationCall& c) { file_read<fs_read_dir>(c); }
void file_read_bytes(OperationCall& c) { file_read<fs_read_file>(c); }
void file_read_text(OperationCall& c) { file_read<fs_read_text_file>(c); }
// Goes through file_read because it takes only a path, although it deletes.
void file_remove(OperationCall& c) { file_read<fs_remove>(c); }
void file_stat(OperationCall& c) { file_read<fs_stat>(c); }
void file_make_dir(OperationCall& c) { make_dir(c); }
void file_write_text(OperationCall& c) { write_text(c); }
void file_write_bytes(OperationCall& c) { write_bytes(c); }

}  // namespace vemo
