# Test suites: every folder under tests/ (but e2e) becomes one GoogleTest
# executable, test_<folder>, built for the native and the Windows target alike.
if(CMAKE_CROSSCOMPILING)
  # mingw has no system GoogleTest: build it from Debian's source package.
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  set(GTEST_LIBS gtest gtest_main)
else()
  find_package(GTest REQUIRED)
  set(GTEST_LIBS GTest::gtest GTest::gtest_main)
endif()
include(GoogleTest)
set(HOSTPULSE_E2E_SHARDS 4 CACHE STRING "Shards of the end-to-end suite, natively and under Wine (run side by side by ctest -j)")

file(GLOB TEST_DIRS LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/tests/*)
foreach(dir ${TEST_DIRS})
  get_filename_component(name ${dir} NAME)
  if(NOT IS_DIRECTORY ${dir} OR name STREQUAL "e2e" OR name STREQUAL "support")
    continue()
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT sources)
    continue()
  endif()
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
  add_executable(test_${name} ${sources} ${support})
  target_link_libraries(test_${name} PRIVATE hostpulse_app ${GTEST_LIBS})
  target_include_directories(test_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  # Each suite runs as one process: under Wine a process start is the dearest part.
  add_test(NAME ${name} COMMAND test_${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES TIMEOUT 600 WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
endforeach()

# The Windows toolchain runs thread_local destructors on freed memory: no object
# of ours may have one (scripts/check-thread-locals says why).
if(CMAKE_CROSSCOMPILING)
  set(layer_libraries)
  foreach(layer base os runtime http history sysinfo metrics readings archive alerts app)
    list(APPEND layer_libraries $<TARGET_FILE:hostpulse_${layer}>)
  endforeach()
  add_test(NAME thread_locals COMMAND ${CMAKE_SOURCE_DIR}/scripts/check-thread-locals ${CMAKE_NM} ${layer_libraries})
endif()

# Stand-ins for the NVIDIA management library (a .so natively, a .dll with
# mingw) that test_os loads through the real loading code, from nvml-standins/
# beside the test executables: the fixed one, one lacking a function, and a
# "planted" one with readings of its own.
function(hostpulse_nvml_standin name)
  add_library(${name} SHARED tests/support/nvml/standin_library.cpp)
  target_link_libraries(${name} PRIVATE hostpulse_flags)
  target_compile_definitions(${name} PRIVATE ${ARGN})
  set_target_properties(${name} PROPERTIES PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/nvml-standins
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/nvml-standins)
  add_dependencies(test_os ${name})
endfunction()
hostpulse_nvml_standin(nvml_standin)
hostpulse_nvml_standin(nvml_standin_missing STANDIN_WITHOUT_MEMORY_INFO)
hostpulse_nvml_standin(nvml_standin_planted STANDIN_PLANTED)

# The stand-in program on its own (support/standin.hpp): the end-to-end tests
# give it to the service as its alert command, so it is built for the service's platform.
add_executable(standin tests/support/standin.cpp tests/support/standin_program/main.cpp)
target_link_libraries(standin PRIVATE hostpulse_flags)
target_include_directories(standin PRIVATE ${CMAKE_SOURCE_DIR}/tests)
set_target_properties(standin PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/standin)

if(CMAKE_CROSSCOMPILING)
  # The stand-in powershell.exe that the end-to-end tests put on the Wine PATH.
  add_executable(fake_powershell tests/e2e/fake_powershell.cpp)
  target_link_libraries(fake_powershell PRIVATE hostpulse_flags)
  set_target_properties(fake_powershell PROPERTIES OUTPUT_NAME powershell RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fakebin)
  # A rocm-smi.exe that hangs, in a folder of its own: only the tests that ask for it see it.
  add_executable(fake_rocm_smi tests/e2e/fake_rocm_smi.cpp)
  target_link_libraries(fake_rocm_smi PRIVATE hostpulse_flags)
  set_target_properties(fake_rocm_smi PROPERTIES OUTPUT_NAME rocm-smi RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fakebin-hanging)
else()
  file(GLOB e2e_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/*_test.cpp ${CMAKE_SOURCE_DIR}/tests/e2e/harness.cpp)
  add_executable(test_e2e ${e2e_sources})
  target_link_libraries(test_e2e PRIVATE hostpulse_app ${GTEST_LIBS})
  target_include_directories(test_e2e PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  add_dependencies(test_e2e hostpulse standin)
  # The end-to-end suite runs in shards (GoogleTest's own: each shard takes every
  # n-th case), so `ctest -j` runs several at once. Each case still starts its
  # own service, on a port and in a folder of its own. Shards are named
  # <name>_<k>; `ctest -R '^e2e_'` (natively) or `-R e2e_wine` selects them all.
  # WindowsService.* needs Wine's service manager: it runs as service_wine.
  function(hostpulse_e2e_shards name timeout filter environment)
    foreach(k RANGE 1 ${HOSTPULSE_E2E_SHARDS})
      math(EXPR index "${k} - 1")
      add_test(NAME ${name}_${k} COMMAND test_e2e --gtest_brief=1 --gtest_filter=-WindowsService.*${filter})
      set_tests_properties(${name}_${k} PROPERTIES TIMEOUT ${timeout}
        ENVIRONMENT "${environment};GTEST_TOTAL_SHARDS=${HOSTPULSE_E2E_SHARDS};GTEST_SHARD_INDEX=${index}")
    endforeach()
  endfunction()
  hostpulse_e2e_shards(e2e 900 "" "HOSTPULSE_BIN=$<TARGET_FILE:hostpulse>;HOSTPULSE_STANDIN_PROGRAM=$<TARGET_FILE:standin>;HOSTPULSE_SOURCE=${CMAKE_SOURCE_DIR}")
  if(HOSTPULSE_WINDOWS_DIR)
    # Tests named *_wine (and *_wine_<k>, *_wine_alone) run the Windows build
    # through Wine (scripts/with-wine). The same end-to-end suite against the Windows build.
    set(wine_environment "HOSTPULSE_BIN=${HOSTPULSE_WINDOWS_DIR}/hostpulse.exe;HOSTPULSE_WINE=1;HOSTPULSE_FAKEBIN=${HOSTPULSE_WINDOWS_DIR}/fakebin;HOSTPULSE_STANDIN_PROGRAM=${HOSTPULSE_WINDOWS_DIR}/standin/standin.exe;HOSTPULSE_SOURCE=${CMAKE_SOURCE_DIR}")
    # Under Wine every socket call of every Windows process goes through the one
    # Wine server of the prefix. The cases that crowd the service with thousands of
    # connections, and the one that counts answers to the second while tools hang,
    # would starve the shards beside them (and be starved): they run alone.
    set(alone "Deadlines.ASlowClientCannotKeepOthersOut:Deadlines.WithoutTheKeysAHalfSentRequestWaits:Limits.ConnectionsBeyondAClientsShareAreClosedAtOnce:Stall.*")
    hostpulse_e2e_shards(e2e_wine 1200 ":${alone}" "${wine_environment}")
    add_test(NAME e2e_wine_alone COMMAND test_e2e --gtest_brief=1 --gtest_filter=${alone})
    set_tests_properties(e2e_wine_alone PROPERTIES TIMEOUT 900 RUN_SERIAL TRUE ENVIRONMENT "${wine_environment}")
  # hostpulse.exe as a service of Wine's service manager (sc.exe).
    add_test(NAME service_wine COMMAND test_e2e --gtest_brief=1 --gtest_filter=WindowsService.*)
    # Alone too: its starts and stops are timed by Wine's service manager, which
    # lost the second start's log line beside the shards once (a loaded machine).
    set_tests_properties(service_wine PROPERTIES TIMEOUT 600 RUN_SERIAL TRUE
      ENVIRONMENT "HOSTPULSE_BIN=${HOSTPULSE_WINDOWS_DIR}/hostpulse.exe;HOSTPULSE_WINE=1;HOSTPULSE_SOURCE=${CMAKE_SOURCE_DIR}")
  endif()
  # The systemd unit, checked by systemd-analyze (skipped, and said so, without it).
  add_test(NAME systemd_unit COMMAND ${CMAKE_SOURCE_DIR}/tests/packaging/verify-systemd-unit ${CMAKE_SOURCE_DIR}/packaging/hostpulse.service)
  set_tests_properties(systemd_unit PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77)
  # The fleet's alert rules: promtool checks them and runs their tests.
  add_test(NAME prometheus_alerts COMMAND ${CMAKE_SOURCE_DIR}/tests/packaging/verify-prometheus-alerts
           ${CMAKE_SOURCE_DIR}/packaging/prometheus-alerts.yml ${CMAKE_SOURCE_DIR}/tests/packaging/prometheus-alerts.test.yml)
  set_tests_properties(prometheus_alerts PROPERTIES TIMEOUT 180 SKIP_RETURN_CODE 77)
  # The TLS example: Debian's nginx in front of the service, fetched over https.
  add_test(NAME nginx_proxy COMMAND ${CMAKE_SOURCE_DIR}/tests/packaging/verify-nginx-proxy
           ${CMAKE_SOURCE_DIR}/packaging/nginx-hostpulse.conf $<TARGET_FILE:hostpulse>)
  set_tests_properties(nginx_proxy PROPERTIES TIMEOUT 180 SKIP_RETURN_CODE 77)
endif()
