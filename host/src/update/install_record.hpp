#pragma once
// The install record in the per-user data folder: which version the update installed last, and
// which program file it put on disk then. It keeps a release that still reports an older version
// after its install from being installed again and again, without blocking that version for a
// different program file (a reinstall of an older release, a package).
#include <optional>
#include <string>

namespace vexmoor::update {

struct InstallRecord {
  std::string version;      // the release installed
  std::string programHash;  // fileHash of the program file it installed; empty in an older record
};

// The record, or nothing when the file is missing or not a well-formed record.
std::optional<InstallRecord> readInstallRecord(const std::string& stateFile);

// Writes the record through a temporary file renamed into place, making the folder if needed.
bool writeInstallRecord(const std::string& stateFile, const InstallRecord& record, std::string* error);

// "blake2b-256:" and the 64 lower-case hex digits of the file's BLAKE2b-256 hash, read in pieces;
// nothing (reason in *error) when the file cannot be read.
std::optional<std::string> fileHash(const std::string& path, std::string* error);

}  // namespace vexmoor::update
