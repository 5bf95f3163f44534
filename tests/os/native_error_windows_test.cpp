#include <windows.h>
#include <winsock2.h>

#include <gtest/gtest.h>

#include <system_error>

#include "os/native_error.h"

namespace kiv {
namespace {

// Callers and tests compare errors with std::errc on every platform; a
// Windows or Winsock code that has no such name keeps its own number.
TEST(NativeErrorTest, NativeErrorsCompareEqualToTheirPortableNames) {
  struct Case {
    int code;
    std::errc portable;
  };
  const Case cases[] = {
      {ERROR_FILE_NOT_FOUND, std::errc::no_such_file_or_directory},
      {ERROR_PATH_NOT_FOUND, std::errc::no_such_file_or_directory},
      {ERROR_ACCESS_DENIED, std::errc::permission_denied},
      {ERROR_FILE_EXISTS, std::errc::file_exists},
      {WSAECONNREFUSED, std::errc::connection_refused},
      {WSAECONNRESET, std::errc::connection_reset},
      {WSAETIMEDOUT, std::errc::timed_out},
      {WSAEADDRINUSE, std::errc::address_in_use},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(native_error(c.code), c.portable);
  }
  const std::error_code unnamed = native_error(ERROR_INVALID_HANDLE);
  EXPECT_EQ(unnamed.category(), std::system_category());
  EXPECT_EQ(unnamed.value(), ERROR_INVALID_HANDLE);

  SetLastError(ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(last_system_error(), std::errc::no_such_file_or_directory);
  WSASetLastError(WSAECONNREFUSED);
  EXPECT_EQ(last_socket_error(), std::errc::connection_refused);
}

}  // namespace
}  // namespace kiv
