#pragma once

namespace vemo {

// Reads how this machine draws and, where it draws in software, turns the web view's DMA-BUF
// renderer off for this process and its web processes. Call before the web view starts.
void choose_web_renderer();

}  // namespace vemo
