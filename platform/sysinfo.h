#pragma once
// Facts of this machine: processors, memory, and the system's name as reports give it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pav::platform {

// Logical processors available to this process (at least 1).
int logical_cores();
// Files the running job converts side by side (its workers, at most its file count); 1 until a
// job says otherwise.
void set_parallel_files(int files);
// Threads a library that splits one file's work may start: the logical cores shared among the
// files converted side by side, so a one-file job gets them all (at least 1).
int library_threads();
// Held while a worker converts one file: the cores a file's own parallel steps (bands, strips)
// use are the ones it does not share with the other files at work.
class FileAtWork {
 public:
  FileAtWork();
  ~FileAtWork();
  FileAtWork(const FileAtWork&) = delete;
  FileAtWork& operator=(const FileAtWork&) = delete;
};
// Files being converted right now (FileAtWork alive), 0 outside a job.
int files_at_work();
// Called on the ending file's thread after each FileAtWork has ended, so that work still running
// can take the core the file leaves (the band pool sets it). One listener; nullptr removes it.
void set_file_ended_listener(void (*listener)());
// Files of the running job that no worker has taken yet (the job's dispatcher keeps the count):
// while none waits, a core that a file leaves stays idle unless work still running joins it.
// 0 outside a job.
void set_files_waiting(int files);
int files_waiting();
// Physical cores (distinct core ids per package in sysfs); falls back to logical_cores().
int physical_cores();
// Total and available physical memory in bytes (0 when unknown).
std::uint64_t total_memory();
std::uint64_t available_memory();

// Asks the kernel to back [p, p + size) with large pages where whole ones fit, so that touching
// a large image for the first time costs a fault per 2 MiB instead of per 4 KiB. Only advice:
// nothing happens where the system does not offer it.
void advise_large_pages(void* p, std::size_t size);

// For a batch converter: the C heap keeps freed blocks of up to 32 MiB for the next of their
// size instead of mapping and faulting in each afresh (by default its threshold follows the last
// block freed, which kept pixel blocks never reach), and gives memory back only past 64 MiB free.
void keep_freed_heap_memory();

// The system as reports name it: PRETTY_NAME of /etc/os-release (else "Linux") + " (" +
// the kernel release + ")".
std::string os_description();
// The same from given os-release text and kernel release (for tests).
std::string os_description(std::string_view os_release_text, std::string_view kernel_release);

}  // namespace pav::platform
