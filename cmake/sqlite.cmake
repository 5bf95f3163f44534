# SQLite, as the target kiv_sqlite3: from the system (Debian's libsqlite3-dev)
# unless a build supplies an amalgamation directory with
# KIV_SQLITE_AMALGAMATION.
set(KIV_SQLITE_AMALGAMATION "" CACHE PATH "Directory holding sqlite3.c and sqlite3.h")
if(KIV_SQLITE_AMALGAMATION)
  enable_language(C)
  add_library(kiv_sqlite3 STATIC "${KIV_SQLITE_AMALGAMATION}/sqlite3.c")
  target_include_directories(kiv_sqlite3 SYSTEM PUBLIC "${KIV_SQLITE_AMALGAMATION}")
  target_compile_definitions(kiv_sqlite3 PRIVATE SQLITE_USE_URI=1 SQLITE_THREADSAFE=1)
  set_target_properties(kiv_sqlite3 PROPERTIES COMPILE_OPTIONS "")
  return()
endif()

find_package(SQLite3 REQUIRED)
add_library(kiv_sqlite3 INTERFACE)
# On Linux the package's archive is linked in when it is there: its shared
# library is built with immediate binding, so every start of murl or the
# suite resolved all of SQLite's symbols before main, even a run that opens
# no database (the suite's --list).
find_library(KIV_SQLITE_ARCHIVE NAMES libsqlite3.a)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND KIV_SQLITE_ARCHIVE)
  find_package(Threads REQUIRED)
  target_include_directories(kiv_sqlite3 SYSTEM INTERFACE ${SQLite3_INCLUDE_DIRS})
  target_link_libraries(kiv_sqlite3 INTERFACE "${KIV_SQLITE_ARCHIVE}" Threads::Threads
                                              ${CMAKE_DL_LIBS} m)
else()
  target_link_libraries(kiv_sqlite3 INTERFACE SQLite::SQLite3)
endif()
