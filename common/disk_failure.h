#pragma once
// A run whose numbers on disk fail it (the disk full or failing, a block read
// back other than written) ends as one out of memory does: one line on
// stderr naming the directory and the failure, the digits' unfinished file
// removed, the resume line where there is one, status 1. Whichever thread
// the failure meets, no digit is written after it.
void exit_when_disk_fails(const char* program);
