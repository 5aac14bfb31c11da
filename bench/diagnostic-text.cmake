# Reports with ASCII messages through the text diagnostic engine.
add_executable(diagnostic_text_bench ${CMAKE_CURRENT_SOURCE_DIR}/diagnostic-text-bench.cc)
target_link_libraries(diagnostic_text_bench PRIVATE vuz_diagnostics benchmark::benchmark
                      benchmark::benchmark_main)
target_include_directories(diagnostic_text_bench PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
