# Installs the build into a fresh prefix, builds examples/consumer against the installed CMake
# package and runs it on the sample picture, then compiles a program with the flags pkg-config
# gives for the installed skeleton.pc. Run by CTest (test "consumer"):
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DCXX=... -P consumer_test.cmake
foreach(variable BUILD_DIR SOURCE_DIR WORK_DIR CXX)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples/consumer -B ${WORK_DIR}/build
  -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)

set(ENV{QT_QPA_PLATFORM} offscreen)
run(${WORK_DIR}/build/print_skeleton ${SOURCE_DIR}/examples/sample.bmp 2)
if(NOT out MATCHES "Skeleton's nodes: [1-9]" OR NOT out MATCHES "\nskeleton-id,node-id-src,")
  message(FATAL_ERROR "print_skeleton printed no skeleton:\n${out}")
endif()
run(${WORK_DIR}/build/rectangle_skeleton)
if(NOT out MATCHES "node 15 5 5\n")
  message(FATAL_ERROR "rectangle_skeleton printed an unexpected skeleton:\n${out}")
endif()

find_program(PKG_CONFIG pkg-config REQUIRED)
file(GLOB pc_files ${prefix}/lib*/pkgconfig/skeleton.pc ${prefix}/lib/*/pkgconfig/skeleton.pc)
list(GET pc_files 0 pc_file)
get_filename_component(pc_dir ${pc_file} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
run(${PKG_CONFIG} --cflags --libs skeleton)
separate_arguments(flags UNIX_COMMAND "${out}")
run(${CXX} -std=c++20 ${SOURCE_DIR}/examples/consumer/rectangle_skeleton.cpp ${flags}
  -o ${WORK_DIR}/rectangle_by_pkg_config)
# pkg-config gives no run path: with shared libraries the loader is told where they are.
get_filename_component(libdir ${pc_dir} DIRECTORY)
set(ENV{LD_LIBRARY_PATH} "${libdir}:$ENV{LD_LIBRARY_PATH}")
run(${WORK_DIR}/rectangle_by_pkg_config)
message(STATUS "consumer built and run against ${prefix}")
