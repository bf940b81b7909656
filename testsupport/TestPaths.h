// The folders and programs a test program is told of (see remuxel_test_paths in
// cmake/RemuxelTests.cmake): each macro REMUXEL_<NAME> a program is given calls the
// function of that name, defined in a source made for the program in its build tree.
// Every test source reads this first (-include).
#pragma once

extern "C" {
const char* remuxel_bin_dir();
const char* remuxel_itu_vectors_dir();
const char* remuxel_remux_file();
const char* remuxel_scratch_dir();
const char* remuxel_skin_list();
const char* remuxel_skin_stamp();
const char* remuxel_source_dir();
const char* remuxel_test_data_dir();
}
