// Each Windows error code a file call can give, through the host's error numbers, reaches the
// failure class whose numbered error DOS would report for it: refusals of access "Path/File
// access error", a file held by another program, a network or a scanner "Permission
// denied", a device's or a medium's fault "Device I/O error" or "Disk-media error", and so on.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "host/HostError.h"
#include "host/windows/WindowsErrors.h"
#include "recordtext/FileErrors.h"

namespace qzx::host {
namespace {

struct ClassRows {
  HostOp op;
  HostErrorClass expected;
  std::vector<unsigned long> windowsErrors;
};

// clang-format off
const ClassRows kClasses[] = {
    {HostOp::Open, HostErrorClass::FileNotFound,
     {ERROR_FILE_NOT_FOUND, ERROR_NO_MORE_FILES, ERROR_INVALID_NAME, ERROR_BAD_PATHNAME,
      ERROR_NO_UNICODE_TRANSLATION}},
    {HostOp::Open, HostErrorClass::PathNotFound,
     {ERROR_PATH_NOT_FOUND, ERROR_INVALID_DRIVE, ERROR_BAD_NETPATH, ERROR_BAD_NET_NAME,
      ERROR_FILENAME_EXCED_RANGE, ERROR_DIRECTORY, ERROR_NO_NET_OR_BAD_PATH,
      ERROR_CANT_RESOLVE_FILENAME}},
    {HostOp::Create, HostErrorClass::PathNotFound, {ERROR_FILE_NOT_FOUND}},
    {HostOp::Open, HostErrorClass::NoHandle,
     {ERROR_TOO_MANY_OPEN_FILES, ERROR_OUT_OF_STRUCTURES, ERROR_NO_MORE_SEARCH_HANDLES}},
    {HostOp::Open, HostErrorClass::AccessDenied,
     {ERROR_ACCESS_DENIED, ERROR_CURRENT_DIRECTORY, ERROR_NETWORK_ACCESS_DENIED,
      ERROR_INVALID_PASSWORD, ERROR_CHECKOUT_REQUIRED, ERROR_DELETE_PENDING,
      ERROR_EA_ACCESS_DENIED, ERROR_SESSION_CREDENTIAL_CONFLICT, ERROR_NOT_AUTHENTICATED,
      ERROR_LOGIN_TIME_RESTRICTION, ERROR_LOGIN_WKSTA_RESTRICTION,
      ERROR_ACCESS_DISABLED_BY_POLICY, ERROR_PRIVILEGE_NOT_HELD, ERROR_LOGON_FAILURE,
      ERROR_ACCOUNT_RESTRICTION, ERROR_INVALID_LOGON_HOURS, ERROR_PASSWORD_EXPIRED,
      ERROR_ACCOUNT_DISABLED, ERROR_LOGON_TYPE_NOT_GRANTED, ERROR_ACCOUNT_EXPIRED,
      ERROR_PASSWORD_MUST_CHANGE, ERROR_ACCOUNT_LOCKED_OUT, ERROR_CANT_ACCESS_FILE,
      ERROR_FILE_ENCRYPTED, ERROR_FILE_READ_ONLY}},
    {HostOp::Open, HostErrorClass::SharingViolation,
     {ERROR_SHARING_VIOLATION, ERROR_NETWORK_BUSY, ERROR_TOO_MANY_CMDS, ERROR_TOO_MANY_NAMES,
      ERROR_TOO_MANY_SESS, ERROR_SHARING_PAUSED, ERROR_REQ_NOT_ACCEP, ERROR_REDIR_PAUSED,
      ERROR_DRIVE_LOCKED, ERROR_BUSY_DRIVE, ERROR_PATH_BUSY, ERROR_LOCK_FAILED, ERROR_BUSY,
      ERROR_FILE_CHECKED_OUT,
      225, 226,  // a virus scanner's block: the file infected, or removed as well
      ERROR_USER_MAPPED_FILE, ERROR_DEVICE_IN_USE}},
    {HostOp::Read, HostErrorClass::SharingViolation, {ERROR_LOCK_VIOLATION, 225}},
    {HostOp::Create, HostErrorClass::NoDirectoryEntry,
     {ERROR_DISK_FULL, ERROR_CANNOT_MAKE, ERROR_FILE_EXISTS, ERROR_ALREADY_EXISTS,
      ERROR_DISK_TOO_FRAGMENTED, ERROR_TOO_MANY_LINKS, 1295}},
    {HostOp::Write, HostErrorClass::DiskFull,
     {ERROR_HANDLE_DISK_FULL, ERROR_DISK_FULL, ERROR_FILE_TOO_LARGE, ERROR_DISK_TOO_FRAGMENTED,
      665,    // a file the file system cannot grow further
      1295}},  // the quota used up
    {HostOp::Sync, HostErrorClass::DiskFull, {ERROR_DISK_FULL}},
    {HostOp::Write, HostErrorClass::WriteProtected, {ERROR_WRITE_PROTECT}},
    {HostOp::Open, HostErrorClass::UnknownUnit,
     {ERROR_BAD_UNIT, ERROR_BAD_DEV_TYPE, ERROR_DEVICE_NOT_CONNECTED, ERROR_BAD_DEVICE,
      ERROR_DEVICE_REMOVED}},
    {HostOp::Read, HostErrorClass::NotReady,
     {ERROR_NOT_READY, ERROR_NO_MEDIA_IN_DRIVE, ERROR_MAGAZINE_NOT_PRESENT,
      ERROR_DEVICE_DOOR_OPEN}},
    {HostOp::Read, HostErrorClass::UnknownMedia,
     {ERROR_NOT_DOS_DISK, ERROR_UNRECOGNIZED_VOLUME, ERROR_DEVICE_NOT_PARTITIONED,
      ERROR_UNRECOGNIZED_MEDIA}},
    {HostOp::Read, HostErrorClass::OtherIo,
     {ERROR_BAD_COMMAND, ERROR_CRC, ERROR_BAD_LENGTH, ERROR_SEEK, ERROR_SECTOR_NOT_FOUND,
      ERROR_READ_FAULT, ERROR_GEN_FAILURE, ERROR_WRONG_DISK, ERROR_FAIL_I24, ERROR_DISK_CHANGE,
      ERROR_SEM_TIMEOUT,
      483,  // a fatal hardware error of the device
      ERROR_OPERATION_ABORTED, ERROR_FILE_INVALID, ERROR_END_OF_MEDIA, ERROR_FILEMARK_DETECTED,
      ERROR_BEGINNING_OF_MEDIA, ERROR_SETMARK_DETECTED, ERROR_NO_DATA_DETECTED,
      ERROR_PARTITION_FAILURE, ERROR_INVALID_BLOCK_LENGTH, ERROR_UNABLE_TO_LOCK_MEDIA,
      ERROR_UNABLE_TO_UNLOAD_MEDIA, ERROR_MEDIA_CHANGED, ERROR_BUS_RESET, ERROR_IO_DEVICE,
      ERROR_FLOPPY_ID_MARK_NOT_FOUND, ERROR_FLOPPY_WRONG_CYLINDER, ERROR_FLOPPY_UNKNOWN_ERROR,
      ERROR_FLOPPY_BAD_REGISTERS, ERROR_DISK_RECALIBRATE_FAILED, ERROR_DISK_OPERATION_FAILED,
      ERROR_DISK_RESET_FAILED, ERROR_EOM_OVERFLOW, ERROR_DEVICE_REINITIALIZATION_NEEDED,
      ERROR_DEVICE_REQUIRES_CLEANING, ERROR_FILE_CORRUPT, ERROR_DISK_CORRUPT,
      ERROR_NO_SYSTEM_RESOURCES, ERROR_NONPAGED_SYSTEM_RESOURCES, ERROR_PAGED_SYSTEM_RESOURCES,
      ERROR_WORKING_SET_QUOTA, ERROR_PAGEFILE_QUOTA, ERROR_TIMEOUT, ERROR_NOT_ENOUGH_QUOTA,
      ERROR_FILE_OFFLINE, ERROR_REMOTE_STORAGE_NOT_ACTIVE, ERROR_REMOTE_STORAGE_MEDIA_ERROR,
      // the network on the way to a file
      ERROR_REM_NOT_LIST, ERROR_DUP_NAME, ERROR_DEV_NOT_EXIST, ERROR_ADAP_HDW_ERR,
      ERROR_BAD_NET_RESP, ERROR_UNEXP_NET_ERR, ERROR_BAD_REM_ADAP, ERROR_NETNAME_DELETED,
      ERROR_VC_DISCONNECTED, ERROR_NOT_ENOUGH_SERVER_MEMORY, ERROR_CONNECTION_UNAVAIL,
      ERROR_NO_NETWORK, ERROR_NETWORK_UNREACHABLE, ERROR_HOST_UNREACHABLE,
      ERROR_PROTOCOL_UNREACHABLE, ERROR_PORT_UNREACHABLE, ERROR_REQUEST_ABORTED,
      ERROR_CONNECTION_ABORTED, ERROR_HOST_DOWN, ERROR_CSCSHARE_OFFLINE, ERROR_NOT_CONNECTED}},
    {HostOp::Write, HostErrorClass::OtherIo,
     {ERROR_WRITE_FAULT, ERROR_GEN_FAILURE, ERROR_NET_WRITE_FAULT}},
    // What a call does not offer, and codes that no file condition gives (a program's own
    // fault): DOS's "every other code".
    {HostOp::Read, HostErrorClass::Other,
     {ERROR_INVALID_FUNCTION, ERROR_INVALID_HANDLE, ERROR_NOT_ENOUGH_MEMORY, ERROR_OUTOFMEMORY,
      ERROR_NOT_SUPPORTED, ERROR_INVALID_PARAMETER, ERROR_CALL_NOT_IMPLEMENTED,
      ERROR_INVALID_LEVEL, ERROR_INVALID_DATA, ERROR_INSUFFICIENT_BUFFER, ERROR_NOACCESS,
      ERROR_INVALID_USER_BUFFER}},
};
// clang-format on

TEST(WindowsErrors, EachCodeReachesTheFailureClassDosGivesIt) {
  for (const ClassRows& rows : kClasses) {
    for (const unsigned long windowsError : rows.windowsErrors) {
      EXPECT_EQ(hostErrorClass(rows.op, errorNumberOf(windowsError)), rows.expected)
          << "Windows error " << windowsError;
    }
  }
}

// What the run reports for a network's, a scanner's, a device's and a medium's codes where
// they arise, at the open of a file to read, a read or a write: never "File not found".
TEST(WindowsErrors, TheRunReportsTheNumberDosWouldGive) {
  namespace error = qzx::error;
  const struct {
    unsigned long windowsError;
    FileStep step;
    HostOp op;
    FailureCode expected;
  } rows[] = {
      {ERROR_NETWORK_ACCESS_DENIED, FileStep::OpenForReading, HostOp::Open,
       error::PathFileAccessError},
      {ERROR_NETWORK_ACCESS_DENIED, FileStep::Transfer, HostOp::Read, error::PathFileAccessError},
      {ERROR_NETWORK_BUSY, FileStep::OpenForReading, HostOp::Open, error::PermissionDenied},
      {225, FileStep::OpenForReading, HostOp::Open, error::PermissionDenied},
      {226, FileStep::OpenForReading, HostOp::Open, error::PermissionDenied},
      {225, FileStep::Transfer, HostOp::Read, error::PermissionDenied},
      {ERROR_DEV_NOT_EXIST, FileStep::OpenForReading, HostOp::Open, error::DeviceIoError},
      {ERROR_UNEXP_NET_ERR, FileStep::Transfer, HostOp::Read, error::DeviceIoError},
      {ERROR_SEM_TIMEOUT, FileStep::Transfer, HostOp::Read, error::DeviceIoError},
      {ERROR_MEDIA_CHANGED, FileStep::Transfer, HostOp::Read, error::DeviceIoError},
      {ERROR_NO_SYSTEM_RESOURCES, FileStep::Transfer, HostOp::Write, error::DeviceIoError},
      {ERROR_UNRECOGNIZED_VOLUME, FileStep::OpenForReading, HostOp::Open, error::DiskMediaError},
      {ERROR_NO_MEDIA_IN_DRIVE, FileStep::OpenForReading, HostOp::Open, error::DiskNotReady},
      {ERROR_DEVICE_NOT_CONNECTED, FileStep::OpenForReading, HostOp::Open,
       error::DeviceUnavailable},
      {ERROR_FILE_TOO_LARGE, FileStep::Transfer, HostOp::Write, error::DiskFull},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(fileError(row.step, hostErrorClass(row.op, errorNumberOf(row.windowsError))),
              row.expected)
        << "Windows error " << row.windowsError;
  }
}

// The rules that work around what a place does not offer read these error numbers, not the
// class: a lock that is not offered, a rename that gives way to the rewrite in place.
TEST(WindowsErrors, WhatIsNotOfferedKeepsTheNumbersTheFileLogicReads) {
  EXPECT_EQ(errorNumberOf(ERROR_NOT_SUPPORTED), EOPNOTSUPP);
  EXPECT_EQ(errorNumberOf(ERROR_INVALID_FUNCTION), EINVAL);
  EXPECT_EQ(errorNumberOf(ERROR_CALL_NOT_IMPLEMENTED), ENOSYS);
  EXPECT_EQ(errorNumberOf(ERROR_NOT_SAME_DEVICE), EXDEV);
  EXPECT_EQ(errorNumberOf(ERROR_SHARING_BUFFER_EXCEEDED), ENOLCK);
  EXPECT_EQ(errorNumberOf(ERROR_DIR_NOT_EMPTY), ENOTEMPTY);
  EXPECT_EQ(errorNumberOf(ERROR_LOCK_VIOLATION), EAGAIN);  // another run's lock
}

}  // namespace
}  // namespace qzx::host
