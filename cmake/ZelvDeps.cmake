# Outside libraries, found once for the whole project.

find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Network DBus Test)
# QScintilla (the script editor) ships no CMake package on Debian.
find_library(QSCINTILLA_LIBRARY NAMES qscintilla2_qt6 REQUIRED)
find_path(QSCINTILLA_INCLUDE_DIR Qsci/qsciscintilla.h PATH_SUFFIXES qt6 x86_64-linux-gnu/qt6 REQUIRED)
add_library(QScintilla::QScintilla UNKNOWN IMPORTED)
set_target_properties(QScintilla::QScintilla PROPERTIES
  IMPORTED_LOCATION "${QSCINTILLA_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${QSCINTILLA_INCLUDE_DIR}"
  INTERFACE_LINK_LIBRARIES "Qt6::Widgets")
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
find_package(pugixml REQUIRED)
find_package(ZLIB REQUIRED)
# libzip through pkg-config: Debian's CMake package of libzip 1.7.3 also imports its command-line
# tools, which live in other packages, and fails to load without them.
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
# The script worker's system-call filter; the worker is linked statically.
pkg_check_modules(SECCOMP REQUIRED libseccomp)
find_library(ZELV_SECCOMP_STATIC NAMES libseccomp.a HINTS ${SECCOMP_LIBRARY_DIRS} REQUIRED)

# QuickJS: compiled from the pinned C sources, without our sanitizers (it is not our code).
if(NOT ZELV_QUICKJS_DIR)
  set(_qjs_default "$ENV{HOME}/.cache/zelvan-studio-deps/qjsc-0.3.0/package/deps/quickjs_2021_03_27")
  if(DEFINED ENV{ZELVAN_DEPS_CACHE})
    set(_qjs_default "$ENV{ZELVAN_DEPS_CACHE}/qjsc-0.3.0/package/deps/quickjs_2021_03_27")
  elseif(DEFINED ENV{XDG_CACHE_HOME})
    set(_qjs_default "$ENV{XDG_CACHE_HOME}/zelvan-studio-deps/qjsc-0.3.0/package/deps/quickjs_2021_03_27")
  endif()
  set(ZELV_QUICKJS_DIR "${_qjs_default}" CACHE PATH "" FORCE)
endif()
if(NOT EXISTS "${ZELV_QUICKJS_DIR}/quickjs.c")
  message(FATAL_ERROR "QuickJS sources not found in ${ZELV_QUICKJS_DIR}; run scripts/deps.sh")
endif()
# Our own changes to QuickJS (time-out inside regular expressions, a finer interrupt poll, the
# stack check of JSON.stringify, a size limit on BigInt results, natives that charge the work
# they do to the interrupt poll, size limits on what runs in one piece, an interruption that no
# later error replaces, an error kept alive while it is described, an interruption whose own error
# does not ask the poll again) are applied to a copy in the build tree; the cache stays pristine.
set(_qjs_patch "${PROJECT_SOURCE_DIR}/cmake/quickjs-2021-03-27-zelv.patch")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_qjs_patch}")
file(SHA256 "${_qjs_patch}" _qjs_patch_hash)
string(SHA256 _qjs_stamp "${_qjs_patch_hash}${ZELV_QUICKJS_DIR}")
set(_qjs_src "${CMAKE_BINARY_DIR}/quickjs-src")
if(NOT EXISTS "${_qjs_src}/.patched-${_qjs_stamp}")
  find_program(ZELV_PATCH_EXECUTABLE patch REQUIRED)
  file(REMOVE_RECURSE "${_qjs_src}")
  file(MAKE_DIRECTORY "${_qjs_src}")
  file(GLOB _qjs_files "${ZELV_QUICKJS_DIR}/*.c" "${ZELV_QUICKJS_DIR}/*.h" "${ZELV_QUICKJS_DIR}/VERSION")
  file(COPY ${_qjs_files} DESTINATION "${_qjs_src}")
  execute_process(COMMAND "${ZELV_PATCH_EXECUTABLE}" -p1 --forward --batch -i "${_qjs_patch}"
                  WORKING_DIRECTORY "${_qjs_src}" RESULT_VARIABLE _qjs_rc
                  OUTPUT_VARIABLE _qjs_out ERROR_VARIABLE _qjs_out)
  if(NOT _qjs_rc EQUAL 0)
    file(REMOVE_RECURSE "${_qjs_src}")
    message(FATAL_ERROR "The QuickJS patch does not apply:\n${_qjs_out}")
  endif()
  file(TOUCH "${_qjs_src}/.patched-${_qjs_stamp}")
endif()
add_library(quickjs STATIC
  "${_qjs_src}/quickjs.c"
  "${_qjs_src}/libregexp.c"
  "${_qjs_src}/libunicode.c"
  "${_qjs_src}/cutils.c"
  "${_qjs_src}/libbf.c")
target_compile_definitions(quickjs PRIVATE _GNU_SOURCE CONFIG_VERSION="2021-03-27"
                           PUBLIC CONFIG_BIGNUM)
target_compile_options(quickjs PRIVATE -w -O2)
target_include_directories(quickjs SYSTEM PUBLIC "${_qjs_src}")
target_link_libraries(quickjs PUBLIC m Threads::Threads ${CMAKE_DL_LIBS})
set_target_properties(quickjs PROPERTIES POSITION_INDEPENDENT_CODE ON)
