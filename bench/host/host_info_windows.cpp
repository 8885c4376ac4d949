#include <windows.h>

#include <cstddef>
#include <cstdio>
#include <vector>

#include "bench/host/host_info.h"

const char* ReferenceClockName(void) { return "QueryPerformanceCounter"; }

typedef SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX ProcessorRecord;

// The system's records of one relationship; empty when it lists none.
static std::vector<BYTE> ReadProcessorRecords(
    LOGICAL_PROCESSOR_RELATIONSHIP relation) {
  DWORD bytes = 0;
  GetLogicalProcessorInformationEx(relation, NULL, &bytes);
  std::vector<BYTE> records(bytes);
  ProcessorRecord* first = (ProcessorRecord*)records.data();
  if (bytes == 0 || !GetLogicalProcessorInformationEx(relation, first, &bytes))
    return {};
  records.resize(bytes);
  return records;
}

// The record at *offset, moving *offset past it; null after the last. The
// records vary in size.
static const ProcessorRecord* NextRecord(const std::vector<BYTE>& records,
                                         size_t* offset) {
  if (*offset + offsetof(ProcessorRecord, Processor) > records.size())
    return NULL;
  const ProcessorRecord* record = (const ProcessorRecord*)&records[*offset];
  if (record->Size == 0 || *offset + record->Size > records.size()) return NULL;
  *offset += record->Size;
  return record;
}

// One record per core, with the logical CPUs that run on it.
void CountCpus(int* cores, int* logical) {
  *cores = 0;
  *logical = 0;
  std::vector<BYTE> records = ReadProcessorRecords(RelationProcessorCore);
  size_t offset = 0;
  while (const ProcessorRecord* record = NextRecord(records, &offset)) {
    ++*cores;
    const PROCESSOR_RELATIONSHIP* core = &record->Processor;
    for (WORD g = 0; g < core->GroupCount; g++)
      *logical += __builtin_popcountll(core->GroupMask[g].Mask);
  }
}

// A function of ntdll's, or null: RtlGetVersion tells the version that
// GetVersionEx hides from a program without a manifest, and Wine adds its
// own two.
template <typename Fn>
static Fn NtdllFunction(const char* name) {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  if (ntdll == NULL) return NULL;
  return reinterpret_cast<Fn>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, name)));
}

void DescribeSystem(char* os, size_t osSize, char* kernel, size_t kernelSize) {
  typedef LONG(WINAPI * GetVersionFn)(OSVERSIONINFOW*);
  typedef const char*(CDECL * WineVersionFn)(void);
  typedef void(CDECL * WineHostFn)(const char**, const char**);
  OSVERSIONINFOW version = {};
  version.dwOSVersionInfoSize = sizeof version;
  GetVersionFn getVersion = NtdllFunction<GetVersionFn>("RtlGetVersion");
  if (getVersion && getVersion(&version) == 0)
    snprintf(os, osSize, "Windows %lu.%lu build %lu", version.dwMajorVersion,
             version.dwMinorVersion, version.dwBuildNumber);
  else
    snprintf(os, osSize, "unknown");
  WineVersionFn wine = NtdllFunction<WineVersionFn>("wine_get_version");
  WineHostFn host = NtdllFunction<WineHostFn>("wine_get_host_version");
  const char* system = NULL;
  const char* release = NULL;
  if (host) host(&system, &release);
  if (wine && system && release)
    snprintf(kernel, kernelSize, "%s %s (Wine %s)", system, release, wine());
  else if (getVersion && version.dwMajorVersion > 0)
    snprintf(kernel, kernelSize, "Windows NT %lu.%lu.%lu",
             version.dwMajorVersion, version.dwMinorVersion,
             version.dwBuildNumber);
  else
    snprintf(kernel, kernelSize, "unknown");
}

int BreakDownUtc(time_t time, struct tm* utc) {
  return gmtime_s(utc, &time) == 0;
}

// The bar rewrites its line with an escape sequence, which a console takes
// once asked to (Windows 10 on); an older one, a file or a pipe gets a line
// per size.
int StderrIsTerminal(void) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode;
  if (!GetConsoleMode(err, &mode)) return 0;
  const DWORD kVirtualTerminal = 0x0004;  // ENABLE_VIRTUAL_TERMINAL_PROCESSING
  return (mode & kVirtualTerminal) ||
         SetConsoleMode(err, mode | kVirtualTerminal);
}

uint64_t PhysicalMemoryBytes(void) {
  MEMORYSTATUSEX status;
  status.dwLength = sizeof status;
  return GlobalMemoryStatusEx(&status) ? (uint64_t)status.ullTotalPhys : 0;
}
