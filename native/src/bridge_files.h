// The handlers of the bridge's file dialogs and file operations, for the operation table.
#pragma once

#include <vector>

#include "bridge_operations.h"

namespace vemo {

// "multiple", "directory", "recursive", "title", "defaultPath", each optional.
extern const std::vector<ArgCheck> kDialogChecks;

void dialog_open(OperationCall& c);
void dialog_save(OperationCall& c);
// Each takes "path"; writing also "text" or "data" (base64), making a folder "recursive".
void file_exists(OperationCall& c);
void file_read_dir(OperationCall& c);
void file_read_bytes(OperationCall& c);
void file_read_text(OperationCall& c);
void file_remove(OperationCall& c);
void file_stat(OperationCall& c);
void file_make_dir(OperationCall& c);
void file_write_text(OperationCall& c);
void file_write_bytes(OperationCall& c);

}  // namespace vemo
