# Reliability tests of the plugin through the project's host: the soak test and the leak
# check of a full instance life cycle. Included from tests/CMakeLists.txt.
set(_here ${CMAKE_CURRENT_LIST_DIR})

# The soak test: a short run with seed 1 in the suite; see soak_test.cpp for a long run.
add_executable(plugin_soak_test ${_here}/soak_test.cpp)
target_link_libraries(plugin_soak_test PRIVATE mvhost GTest::gtest_main)
target_compile_definitions(plugin_soak_test PRIVATE MV_PLUGIN_PATH="$<TARGET_FILE:mvplugin>")
add_dependencies(plugin_soak_test mvplugin)
add_test(NAME plugin_soak COMMAND plugin_soak_test)
# Labelled threading as well: the builder thread works while the host plays, so the
# ThreadSanitizer step runs it too.
set_tests_properties(plugin_soak PROPERTIES ENVIRONMENT "MV_SOAK_SEED=1" TIMEOUT 600 LABELS threading)

# The leak check: heap balance over repeated life cycles in every build (LeakSanitizer
# watches it in the sanitizer build), and one cycle under valgrind's memcheck in a plain build.
add_executable(plugin_leak_test ${_here}/leak_cycle_test.cpp)
target_link_libraries(plugin_leak_test PRIVATE mvhost GTest::gtest_main)
target_compile_definitions(plugin_leak_test PRIVATE MV_PLUGIN_PATH="$<TARGET_FILE:mvplugin>")
add_dependencies(plugin_leak_test mvplugin)
add_test(NAME plugin_leak_cycle COMMAND plugin_leak_test)
set_tests_properties(plugin_leak_cycle PROPERTIES TIMEOUT 600)
find_program(VALGRIND valgrind)
if(VALGRIND AND NOT MV_SANITIZE)
  add_test(NAME plugin_leak_valgrind
           COMMAND ${VALGRIND} --tool=memcheck --leak-check=full --error-exitcode=1 --track-origins=yes
                   --keep-debuginfo=yes --suppressions=${_here}/valgrind.supp $<TARGET_FILE:plugin_leak_test>)
  set_tests_properties(plugin_leak_valgrind PROPERTIES ENVIRONMENT "MV_LEAK_CYCLES=1" TIMEOUT 900 LABELS leak)
endif()

# Regression tests for the faults the soak and fuzz runs found.
add_executable(plugin_soak_findings_test ${_here}/soak_findings_test.cpp)
target_link_libraries(plugin_soak_findings_test PRIVATE mvhost GTest::gtest_main)
target_compile_definitions(plugin_soak_findings_test PRIVATE MV_PLUGIN_PATH="$<TARGET_FILE:mvplugin>")
add_dependencies(plugin_soak_findings_test mvplugin)
gtest_discover_tests(plugin_soak_findings_test)
