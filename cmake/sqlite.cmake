# SQLite comes from the system (Debian's libsqlite3-dev) unless a build supplies
# an amalgamation directory with KIV_SQLITE_AMALGAMATION.
set(KIV_SQLITE_AMALGAMATION "" CACHE PATH "Directory holding sqlite3.c and sqlite3.h")
if(KIV_SQLITE_AMALGAMATION)
  enable_language(C)
  add_library(kiv_sqlite3 STATIC "${KIV_SQLITE_AMALGAMATION}/sqlite3.c")
  target_include_directories(kiv_sqlite3 SYSTEM PUBLIC "${KIV_SQLITE_AMALGAMATION}")
  target_compile_definitions(kiv_sqlite3 PRIVATE SQLITE_USE_URI=1 SQLITE_THREADSAFE=1)
  set_target_properties(kiv_sqlite3 PROPERTIES COMPILE_OPTIONS "")
  add_library(SQLite::SQLite3 ALIAS kiv_sqlite3)
else()
  find_package(SQLite3 REQUIRED)
endif()
