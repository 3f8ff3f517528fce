# The program's libraries, one per layer, bottom to top. Each library compiles against its own
# header tree and those of the libraries it links, and nothing else: src/ is on no include
# path, so an include that crosses a layer the wrong way stops the build at that line.
#
#   qzx_ground      the shared types, failure codes, String and its storage, call sites, the
#                   ways out of the run, the termination request
#   qzx_host        the operating system: one interface, one implementation per platform
#   qzx_rewrite     the data file's promise: a data file held, its rewrite through a
#                   replacement or in place behind a rollback copy, recovery and tidy-up
#   qzx_runstate    the end-of-run slots and restores, the console flags
#   qzx_console     screen, keys, command tail, text operations, tones
#   qzx_recordtext  record text files
#   qzx_convert     the data-file conversions
#   qzx_run         the conversion run
#   qzx_failure     the reports, the start-up and the program's end: the top, which sets up
#                   and ends what the layers below it do
#
# The host registers no restore: its changes come back with their undo, which the layers
# above register; that is why the run state stands above the host and not in the ground.

# Links every header named (paths from src/) into the library's own tree,
# build/layers/<library>/<folder>/<name>.h, made anew at every configure so that a header
# that moved to another layer leaves no link behind. Where the file system makes no symbolic
# links, the headers are copied, and a change to one of them configures again.
function(qzx_header_tree library scope)
  set(tree ${PROJECT_BINARY_DIR}/layers/${library})
  file(REMOVE_RECURSE ${tree})
  foreach(header IN LISTS ARGN)
    get_filename_component(folder ${tree}/${header} DIRECTORY)
    file(MAKE_DIRECTORY ${folder})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${header} ${tree}/${header} COPY_ON_ERROR SYMBOLIC)
    if(NOT IS_SYMLINK ${tree}/${header})
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                   ${PROJECT_SOURCE_DIR}/src/${header})
    endif()
  endforeach()
  target_include_directories(${library} ${scope} ${tree})
endfunction()

# One layer's library from its files (paths from src/). SHOWS: the libraries that its headers
# include (its users see them too); USES: those that only its sources include. PLATFORM: files
# whose headers only the layer's own sources see, and the tests that link <library>_platform
# (the host's implementation beside its interface). A layer whose
# sources are all left out is its headers alone: where QZX_LAYER_SOURCES is set (paths from
# src/), a layer compiles only the sources named there.
function(qzx_layer library)
  cmake_parse_arguments(PARSE_ARGV 1 layer "" "" "FILES;PLATFORM;SHOWS;USES")
  set(headers ${layer_FILES})
  list(FILTER headers INCLUDE REGEX "\\.h$")
  set(platform_headers ${layer_PLATFORM})
  list(FILTER platform_headers INCLUDE REGEX "\\.h$")
  set(sources ${layer_FILES} ${layer_PLATFORM})
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  if(DEFINED QZX_LAYER_SOURCES)
    foreach(source IN LISTS sources)
      if(NOT source IN_LIST QZX_LAYER_SOURCES)
        list(REMOVE_ITEM sources ${source})
      endif()
    endforeach()
  endif()
  if(sources)
    list(TRANSFORM sources PREPEND ${PROJECT_SOURCE_DIR}/src/)
    add_library(${library} STATIC ${sources})
    qzx_header_tree(${library} PUBLIC ${headers})
    target_link_libraries(${library} PUBLIC ${layer_SHOWS} PRIVATE ${layer_USES})
  else()
    add_library(${library} INTERFACE)
    qzx_header_tree(${library} INTERFACE ${headers})
    target_link_libraries(${library} INTERFACE ${layer_SHOWS})
  endif()
  if(layer_PLATFORM)
    add_library(${library}_platform INTERFACE)
    qzx_header_tree(${library}_platform INTERFACE ${platform_headers})
    target_link_libraries(${library}_platform INTERFACE ${library})
    if(sources)
      target_include_directories(${library} PRIVATE ${PROJECT_BINARY_DIR}/layers/${library}_platform)
    endif()
  endif()
  set_property(GLOBAL APPEND PROPERTY QZX_LAYERS ${library})
endfunction()

# The files of src/ (paths from src/, in qzx_all_files) that match the pattern from their start.
function(qzx_files variable pattern)
  set(found ${qzx_all_files})
  list(FILTER found INCLUDE REGEX "^(${pattern})")
  set(${variable} ${found} PARENT_SCOPE)
endfunction()

# Every layer, and qzxcore, all of them, for the tests, benchmarks and fuzz targets. The host
# takes its interface (host/*), which the layers above see, and the folder of this platform's
# implementation (QZX_HOST_PLATFORM: posix or windows), which they do not, with the system
# libraries QZX_HOST_LIBRARIES. The
# entry point, run/Main.cpp, is the executable's own.
function(qzx_add_layers)
  file(GLOB_RECURSE qzx_all_files CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}/src
       ${PROJECT_SOURCE_DIR}/src/*.h ${PROJECT_SOURCE_DIR}/src/*.cpp)
  set(ground failure/SharedTypes failure/FailureCode failure/String failure/ShortCopy
             failure/CallSite failure/RaiseError failure/Termination)
  set(runstate failure/EndOfRun failure/ConsoleFlags)
  list(JOIN ground "\\.|" ground)
  list(JOIN runstate "\\.|" runstate)

  qzx_files(ground_files "${ground}\\.")
  qzx_layer(qzx_ground FILES ${ground_files})

  qzx_files(host_files "host/[^/]+$")
  qzx_files(host_platform_files "host/${QZX_HOST_PLATFORM}/")
  qzx_layer(qzx_host FILES ${host_files} PLATFORM ${host_platform_files}
            SHOWS qzx_ground ${QZX_HOST_LIBRARIES})

  qzx_files(rewrite_files "rewrite/")
  qzx_layer(qzx_rewrite FILES ${rewrite_files} SHOWS qzx_ground qzx_host)

  qzx_files(runstate_files "${runstate}\\.")
  qzx_layer(qzx_runstate FILES ${runstate_files} SHOWS qzx_ground)

  qzx_files(console_files "console/")
  qzx_layer(qzx_console FILES ${console_files} SHOWS qzx_ground qzx_host USES qzx_runstate)

  qzx_files(recordtext_files "recordtext/")
  qzx_layer(qzx_recordtext FILES ${recordtext_files} SHOWS qzx_ground
            USES qzx_rewrite qzx_host qzx_runstate)

  qzx_files(convert_files "convert/")
  qzx_layer(qzx_convert FILES ${convert_files} SHOWS qzx_ground qzx_recordtext USES qzx_console)

  qzx_files(run_files "run/")
  list(REMOVE_ITEM run_files run/Main.cpp)
  qzx_layer(qzx_run FILES ${run_files} SHOWS qzx_ground USES qzx_console qzx_convert)

  qzx_files(failure_files "failure/")
  list(FILTER failure_files EXCLUDE REGEX "^(${ground}\\.|${runstate}\\.)")
  qzx_layer(qzx_failure FILES ${failure_files} SHOWS qzx_ground
            USES qzx_runstate qzx_host qzx_console qzx_recordtext)

  get_property(layers GLOBAL PROPERTY QZX_LAYERS)
  add_library(qzxcore INTERFACE)
  target_link_libraries(qzxcore INTERFACE ${layers})
endfunction()
