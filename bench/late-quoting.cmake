# Warnings quoted from the end of a long file, with and without an earlier one
# that opened the file while the line table knew only its first lines.
add_executable(late_quoting_bench ${CMAKE_CURRENT_SOURCE_DIR}/late-quoting-bench.cc)
target_link_libraries(late_quoting_bench PRIVATE vuz_diagnostics benchmark::benchmark
                      benchmark::benchmark_main)
target_include_directories(late_quoting_bench PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
