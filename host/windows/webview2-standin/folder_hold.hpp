#pragma once
// The browser process's hold on its user data folder. A real browser process keeps the folder
// from its environment's creation until it has ended, which is a moment after its last web view
// closed and may be after the program that started it has ended; an environment asked for in a
// folder still held fails. The hold is a file in the folder naming the holding process and, once
// its web view has closed, when its browser process ends.
#include <string>

namespace standin {

// False (and the reason) when another process's browser process still holds the folder; else the
// folder is held for this process from now on.
bool holdUserDataFolder(const std::wstring& folder, std::string* why);
// The web view closed: the browser process ends in `ms` milliseconds.
void browserEndsIn(const std::wstring& folder, unsigned ms);
// The browser process has ended: the folder is free.
void releaseUserDataFolder(const std::wstring& folder);

}  // namespace standin
