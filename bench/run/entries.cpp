/*
 * Builds g_entries, the list of what gets timed, in the order it is filled. AddKernels takes our
 * kernels from ListOurKernels and filters them by name and CPU support, AddPeers appends the other
 * libraries' blends, and both store through AddEntry. What is left out gets a note on stderr and
 * in the BenchRun, but a kernel asked for by name that cannot run makes AddKernels fail.
 */
#include "bench/run/entries.h"

#include <cstdio>
#include <cstring>

#include "bench/peers/peers.h"
#include "platform/utf8.h"

enum { kNameSize = 32 };

BenchEntry g_entries[kMaxBenchEntries];
static char g_entryNames[kMaxBenchEntries][kNameSize];
int g_entryCount;

void AddEntry(const char* name, int kind, BlendBytesFn blend) {
  BenchEntry* entry = &g_entries[g_entryCount];
  // The name is copied, cut to 31 characters, because AddKernels passes one from an array on its
  // own stack, while the entry has to outlive that call.
  snprintf(g_entryNames[g_entryCount], kNameSize, "%.*s", kNameSize - 1, name);
  entry->name = g_entryNames[g_entryCount];
  entry->kind = kind;
  entry->blend = blend;
  g_entryCount++;
}

static void AddNote(BenchRun* run, const char* note) {
  // Printed even when the run has no room left to keep the note.
  fprintf(stderr, "avgblend-bench: %s\n", note);
  if (run->noteCount < kMaxBenchNotes)
    snprintf(run->notes[run->noteCount++], kBenchNoteSize, "%s", note);
}

int ListOurKernels(OurKernel kernels[kMaxOurKernels]) {
  int count = 0;
  for (int i = 0; i < g_blendIsaCount; i++)
    for (int stream = 0; stream < 2; stream++) {
      const BlendIsa* isa = g_blendIsas[i];
      BlendBytesFn blend = stream ? isa->blendStream : isa->blend;
      // Sets without a streaming kernel give one name instead of two. CPU support is not tested
      // here, so the help also lists kernels this CPU cannot run.
      if (blend == nullptr || count == kMaxOurKernels) continue;
      OurKernel* k = &kernels[count++];
      snprintf(k->name, sizeof k->name, "%s%s", isa->name,
               stream ? "-stream" : "");
      k->isa = isa;
      k->blend = blend;
    }
  return count;
}

void JoinKernelNames(char* text, size_t size) {
  OurKernel kernels[kMaxOurKernels];
  int count = ListOurKernels(kernels);
  size_t used = 0;
  text[0] = '\0';
  // snprintf returns the length it wanted, so used can pass size when the text is cut. The loop
  // then ends before size - used could wrap around.
  for (int i = 0; i < count && used < size; i++)
    used += snprintf(text + used, size - used, "%s%s", i ? ", " : "",
                     kernels[i].name);
}

int AddKernels(const char* wanted, BenchRun* run) {
  int all = strcmp(wanted, "all") == 0;
  int found = 0;
  OurKernel kernels[kMaxOurKernels];
  int count = ListOurKernels(kernels);
  for (int i = 0; i < count; i++) {
    const OurKernel* k = &kernels[i];
    if (!all && strcmp(wanted, k->name) != 0) continue;
    // Set before the CPU check, so found means that the name exists, not that the kernel can run.
    found = 1;
    if (k->isa->supported()) {
      AddEntry(k->name, kBenchKernel, k->blend);
    } else if (all) {
      char note[kBenchNoteSize];
      snprintf(note, sizeof note, "not run: %.31s (this CPU lacks %s)", k->name,
               k->isa->name);
      AddNote(run, note);
    } else {
      fprintf(stderr, "avgblend-bench: --kernel %s: this CPU lacks %s\n",
              k->name, k->isa->name);
      return 0;
    }
  }
  if (!found) {
    char names[256];
    JoinKernelNames(names, sizeof names);
    PrintUtf8(stderr, "avgblend-bench: --kernel %s: no such kernel (%s, all)\n",
              wanted, names);
    return 0;
  }
  return 1;
}

void AddPeers(BenchRun* run) {
  for (int i = 0; i < g_benchPeerCount; i++) {
    const BenchPeer* peer = &g_benchPeers[i];
    if (peer->blend == nullptr) {
      char why[96], note[kBenchNoteSize];
      DescribeAbsentPeer(peer, why, sizeof why);
      snprintf(note, sizeof note, "not run: %s (%s): %s", peer->name,
               peer->call, why);
      AddNote(run, note);
      continue;
    }
    AddEntry(peer->name, kBenchPeer, peer->blend);
    // AddEntry has just raised g_entryCount, so the new entry is the one before it.
    BenchEntry* entry = &g_entries[g_entryCount - 1];
    entry->inPlace = peer->inPlace;
    entry->colourOnly = peer->colourOnly;
    entry->tolerance = peer->tolerance;
  }
}

const BlendIsa* WidestLoop(int level) {
  // Stops above index 0, so a level of 0 gives null, as does finding no loop.
  for (int i = level; i > 0; i--)
    if (g_blendIsas[i]->roofline) return g_blendIsas[i];
  return NULL;
}
