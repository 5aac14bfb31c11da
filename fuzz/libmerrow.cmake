# The stack-trace library over untrusted images: ELF module reading and DWARF
# unit reading with lookups. Seeds: fuzz/libmerrow-seeds.py. Modules read are
# never freed, so one process reaches libFuzzer's 2 GB memory limit: the ELF
# target after some 2 million inputs (two minutes here), the DWARF target
# after some 2.7 million (70 s). Run many shorter processes on one corpus
# instead, each ending after a count of inputs that keeps it near 1 GB, until
# one finds something:
#   while build/fuzz/fuzz/libmerrow_elf_fuzz -runs=500000 CORPUS SEEDS; do :; done
#   while build/fuzz/fuzz/libmerrow_dwarf_fuzz -runs=1000000 CORPUS SEEDS; do :; done
# Fork mode (-fork=N) does not do: its jobs run ever longer, so that the later
# ones reach the limit too, each leaving an oom- file behind.
vuz_fuzz_target(libmerrow_elf_fuzz ${CMAKE_CURRENT_LIST_DIR}/libmerrow-elf-fuzz.cc DEPENDS vuz_merrow)
vuz_fuzz_target(libmerrow_dwarf_fuzz ${CMAKE_CURRENT_LIST_DIR}/libmerrow-dwarf-fuzz.cc DEPENDS vuz_merrow)
# The two decoders of compressed debug data, differential against python3's
# zlib and lzma on a seed corpus (fuzz/libmerrow-codec-seeds.py, then
# fuzz/libmerrow-codec-diff.py over the grown corpus). The inflate target
# stays near 500 MB for an hour. The xz target's buffers come from the
# library's allocator, whose short free list lets go of small blocks: one
# process reaches the limit after some 500,000 inputs, about 20 s. Run it as
# the two above:
#   while build/fuzz/fuzz/libmerrow_xz_fuzz -runs=200000 CORPUS SEEDS; do :; done
vuz_fuzz_target(libmerrow_inflate_fuzz ${CMAKE_CURRENT_LIST_DIR}/libmerrow-inflate-fuzz.cc DEPENDS vuz_merrow)
vuz_fuzz_target(libmerrow_xz_fuzz ${CMAKE_CURRENT_LIST_DIR}/libmerrow-xz-fuzz.cc DEPENDS vuz_merrow)
