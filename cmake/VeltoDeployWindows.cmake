cmake_policy(SET CMP0057 NEW)  # IN_LIST
# Install-time script (install(SCRIPT)): copies into the folder of VELTO_DEPLOY_EXE the Qt plugins
# it ships and every DLL that the executable and those plugins import, directly or through another
# DLL, except the operating system's own. Set before it runs: VELTO_DEPLOY_EXE,
# VELTO_DEPLOY_PLUGIN_DIR, VELTO_DEPLOY_PLUGINS, VELTO_DEPLOY_DLL_DIRS, VELTO_DEPLOY_OBJDUMP, and
# VELTO_DEPLOY_OBJCOPY with VELTO_DEPLOY_SYMBOLS_DIR.
#
# The compiler's runtime and the cross-built Qt come with their debug information (libstdc++-6.dll
# alone is 23 MB, 2 MB without): what is copied is stripped, and the debug information goes to
# VELTO_DEPLOY_SYMBOLS_DIR, linked by name (.gnu_debuglink) for a debugger reading a crash.
get_filename_component(_dest "${VELTO_DEPLOY_EXE}" DIRECTORY)

# file: the copy in the installation; rel: its path there, which names its symbols file.
function(velto_strip_copied file rel)
  execute_process(COMMAND "${VELTO_DEPLOY_OBJDUMP}" -h "${file}" OUTPUT_VARIABLE _sections
                  RESULT_VARIABLE _rc ERROR_QUIET)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "objdump cannot read ${file}")
  endif()
  if(_sections MATCHES "\\.debug_")
    set(_sym "${VELTO_DEPLOY_SYMBOLS_DIR}/${rel}.debug")
    get_filename_component(_sym_dir "${_sym}" DIRECTORY)
    file(MAKE_DIRECTORY "${_sym_dir}")
    execute_process(COMMAND "${VELTO_DEPLOY_OBJCOPY}" --only-keep-debug "${file}" "${_sym}"
                    RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0)
      message(FATAL_ERROR "could not keep the debug information of ${file}")
    endif()
  endif()
  # The symbol table goes too: a DLL's exports are in its export table, not there.
  execute_process(COMMAND "${VELTO_DEPLOY_OBJCOPY}" --strip-all "${file}" RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "could not strip ${file}")
  endif()
  if(_sections MATCHES "\\.debug_")
    get_filename_component(_sym_name "${_sym}" NAME)
    # objcopy names the link after the file it is given and checks its CRC from there.
    execute_process(COMMAND "${VELTO_DEPLOY_OBJCOPY}" "--add-gnu-debuglink=${_sym_name}" "${file}"
                    WORKING_DIRECTORY "${_sym_dir}" RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0)
      message(FATAL_ERROR "could not link ${file} to its debug information")
    endif()
  endif()
endfunction()

set(_modules)
foreach(_plugin IN LISTS VELTO_DEPLOY_PLUGINS)
  set(_src "${VELTO_DEPLOY_PLUGIN_DIR}/${_plugin}")
  if(NOT EXISTS "${_src}")
    continue()  # a plugin this Qt build does not have
  endif()
  get_filename_component(_sub "${_plugin}" DIRECTORY)
  file(INSTALL "${_src}" DESTINATION "${_dest}/${_sub}")
  velto_strip_copied("${_dest}/${_plugin}" "${_plugin}")
  list(APPEND _modules "${_dest}/${_plugin}")
endforeach()
if(NOT EXISTS "${_dest}/platforms/qwindows.dll")
  message(FATAL_ERROR "the Windows platform plugin is missing from ${VELTO_DEPLOY_PLUGIN_DIR}")
endif()
if(NOT EXISTS "${_dest}/sqldrivers/qsqlite.dll")
  message(FATAL_ERROR "the SQLite driver of the local store is missing from ${VELTO_DEPLOY_PLUGIN_DIR}")
endif()

# DLL names are case-insensitive: index the candidate folders by lower-case file name.
set(_index_names)
set(_index_paths)
foreach(_dir IN LISTS VELTO_DEPLOY_DLL_DIRS)
  file(GLOB _dlls LIST_DIRECTORIES false "${_dir}/*.dll" "${_dir}/*.DLL")
  foreach(_dll IN LISTS _dlls)
    get_filename_component(_name "${_dll}" NAME)
    string(TOLOWER "${_name}" _name)
    if(NOT _name IN_LIST _index_names)
      list(APPEND _index_names "${_name}")
      list(APPEND _index_paths "${_dll}")
    endif()
  endforeach()
endforeach()

# Breadth-first over the import tables (objdump -p lists them as "DLL Name: X").
set(_queue "${VELTO_DEPLOY_EXE}" ${_modules})
set(_done)
set(_system)
while(_queue)
  list(POP_FRONT _queue _file)
  execute_process(COMMAND "${VELTO_DEPLOY_OBJDUMP}" -p "${_file}" OUTPUT_VARIABLE _dump
                  RESULT_VARIABLE _rc ERROR_QUIET)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "objdump cannot read ${_file}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\r\n]+" _imports "${_dump}")
  foreach(_import IN LISTS _imports)
    string(REGEX REPLACE "^DLL Name: " "" _name "${_import}")
    string(STRIP "${_name}" _name)
    string(TOLOWER "${_name}" _name)
    if(_name IN_LIST _done OR _name IN_LIST _system)
      continue()
    endif()
    list(FIND _index_names "${_name}" _at)
    if(_at LESS 0)
      # Not ours: the system's (kernel32, user32, ws2_32, ...).
      if(_name MATCHES "^(qt6|libstdc|libgcc|libwinpthread|libcurl|libpcre|libportaudio|libopus|libogg)")
        message(FATAL_ERROR "${_file} needs ${_name}, which is not in ${VELTO_DEPLOY_DLL_DIRS}")
      endif()
      list(APPEND _system "${_name}")
      continue()
    endif()
    list(GET _index_paths ${_at} _src)
    file(INSTALL "${_src}" DESTINATION "${_dest}" FOLLOW_SYMLINK_CHAIN)
    get_filename_component(_copied "${_src}" NAME)
    velto_strip_copied("${_dest}/${_copied}" "${_copied}")
    list(APPEND _done "${_name}")
    list(APPEND _queue "${_dest}/${_copied}")
  endforeach()
endwhile()
