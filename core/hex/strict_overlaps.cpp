/*
 * strict_overlaps.cpp - which records share image offsets: under --strict,
 * and in a merge of several inputs.
 *
 * Pass 2 only notes, one bit an offset, that some offset was written
 * before (Written_Bits): that costs a word or two a record and keeps the
 * passes in chunks. Who wrote it is asked only once that happened: the
 * input is read once more by the serial reader (a merge's inputs one
 * after the other, each from a fresh reader's state), every line placed
 * where pass 2 placed it but nothing stored, and a map of which line (of
 * which input) last wrote each run of offsets gives every pair of a line
 * and the line whose bytes it writes over, with the offsets they share.
 * One message a pair, in input and line order, after the passes' other
 * messages; the same for an input read in chunks or serially.
 */
#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "records_internal.h"

namespace {

/* The offsets [key, Last] were last written by Line of input File. */
struct OwnedRun {
    uint32_t Last;
    int64_t Line;
    uint32_t File;
};

/* Offsets [First, Last] of the current line were those of Earlier of
   input Earlier_File: the lowest and highest of them (under -w they need
   not all follow each other). */
struct SharedRun {
    int64_t Earlier;
    uint32_t Earlier_File;
    uint32_t First, Last;
};

} // namespace

struct OverlapSearch {
    std::map<uint32_t, OwnedRun> Owners; /* runs apart from each other */
    int64_t Line;                        /* the line whose pairs are gathered */
    int64_t Line_Offset;
    uint32_t File; /* the input read: its index */
    std::vector<SharedRun> Pairs;
    MessageStreams *Report; /* the run's messages */
    uint32_t Base;          /* the address of image offset 0 */
    uint64_t Reported;
    /* A merge: each pair names both inputs (Names, by index), a warning
       unless Strict; one input: the --strict message. */
    bool Merge, Strict;
    std::vector<const char *> Names;
};

static void NoteShared(OverlapSearch *search, int64_t earlier, uint32_t earlier_file,
                       uint32_t first, uint32_t last)
{
    for (SharedRun &pair : search->Pairs)
        if (pair.Earlier == earlier && pair.Earlier_File == earlier_file) {
            pair.First = std::min(pair.First, first);
            pair.Last = std::max(pair.Last, last);
            return;
        }
    search->Pairs.push_back({earlier, earlier_file, first, last});
}

/* One pair's message of a merge: both places by their inputs' names, the
   diagnostic the later input's. */
static void ReportMergedPair(OverlapSearch *search, const SharedRun *pair, uint32_t first,
                             uint32_t last)
{
    MessageStreams *m = search->Report;
    MessagePlace place = {search->Line, search->Line_Offset, true, first};
    const char *later = search->Names[search->File], *earlier = search->Names[pair->Earlier_File];
    int32_t file_before = m->File_Index;
    m->File_Index = (int32_t)search->File;
    if (search->Strict)
        InputErrorPrintf(m, VORLAXE_E_OVERLAP, place,
                         "Overlap at %08X-%08X: %s:%" PRId64 " writes over %s:%" PRId64 ".\n",
                         first, last, later, search->Line, earlier, pair->Earlier);
    else
        ErrPrintfAt(m, VORLAXE_W_OVERLAP_PAIR, place,
                    "Overlap at %08X-%08X: %s:%" PRId64 " writes over %s:%" PRId64 ".\n", first,
                    last, later, search->Line, earlier, pair->Earlier);
    m->File_Index = file_before;
}

/* The messages of the line whose bytes were gathered, lowest offset first. */
static void ReportPairs(OverlapSearch *search)
{
    std::sort(search->Pairs.begin(), search->Pairs.end(),
              [](const SharedRun &a, const SharedRun &b) { return a.First < b.First; });
    for (const SharedRun &pair : search->Pairs) {
        uint32_t first = search->Base + pair.First, last = search->Base + pair.Last;
        if (search->Merge)
            ReportMergedPair(search, &pair, first, last);
        else
            InputErrorPrintf(
                search->Report, VORLAXE_E_OVERLAP, {search->Line, search->Line_Offset, true, first},
                "Overlap at %08X-%08X: line %" PRId64 " writes over line %" PRId64 ".\n", first,
                last, search->Line, pair.Earlier);
        search->Reported++;
    }
    search->Pairs.clear();
}

/* Takes [first, last] out of the runs of other lines, noting what it
   shares with each. */
static void TakeOver(OverlapSearch *search, uint32_t first, uint32_t last)
{
    auto &owners = search->Owners;
    auto it = owners.upper_bound(first);
    if (it != owners.begin() && std::prev(it)->second.Last >= first)
        --it;
    while (it != owners.end() && it->first <= last) {
        uint32_t a = it->first, b = it->second.Last, file = it->second.File;
        int64_t line = it->second.Line;
        NoteShared(search, line, file, std::max(a, first), std::min(b, last));
        it = owners.erase(it);
        if (a < first)
            owners[a] = {first - 1, line, file};
        if (b > last)
            owners[last + 1] = {b, line, file};
    }
}

void NoteSearchedBytes(RecordReaderState *reader, uint32_t start, uint32_t count)
{
    OverlapSearch *search = reader->Overlap_Search;
    if (reader->Line_Number != search->Line) {
        ReportPairs(search);
        search->Line = reader->Line_Number;
        search->Line_Offset = reader->Line_Offset;
    }
    uint32_t first = start, last = start + (count - 1);
    TakeOver(search, first, last);
    /* The line's own bytes join its run before them (the exact path
       places a byte at a time). */
    auto &owners = search->Owners;
    auto before = owners.lower_bound(first);
    if (before != owners.begin() && std::prev(before)->second.Line == search->Line &&
        std::prev(before)->second.File == search->File &&
        std::prev(before)->second.Last + 1 == first)
        std::prev(before)->second.Last = last;
    else
        owners[first] = {last, search->Line, search->File};
}

/* The reader's input read once more, placing nothing, as the next input
   of the search; false when the reading did not complete as pass 2's did
   (an input that changed since may hide pairs). */
static bool SearchInput(OverlapSearch *search, const RecordReaderState *reader)
{
    search->File = (uint32_t)search->Names.size();
    search->Names.push_back(reader->Input_Name ? reader->Input_Name : "");
    search->Line = 0;
    search->Line_Offset = -1;
    /* The second reading says nothing itself: its messages are pass 2's. */
    MessageStreams quiet;
    OpenMessageStreams(&quiet, nullptr, nullptr);
    quiet.Out_Sink.Discard = quiet.Err_Sink.Discard = true;
    auto again = std::make_unique<RecordReaderState>(*reader);
    again->Messages = &quiet;
    again->Map = nullptr;
    again->Chunk = nullptr;
    again->Spans = nullptr;
    again->Written_Bits = nullptr;
    again->Overlap_Search = search;
    bool complete = true;
    try {
        BeginRecordPass(again.get(), PASS_PLACE);
        ResumeInputAt(again.get(), 0);
        ReadLines(again.get(), PASS_PLACE);
        ReportPairs(search);
    } catch (const FatalRunError &) {
        complete = false;
    }
    CloseMessageStreams(&quiet);
    return complete && again->Line_Number == reader->Line_Number;
}

OverlapSearch *BeginOverlapSearch(MessageStreams *report, uint32_t base, bool strict)
{
    OverlapSearch *search = new OverlapSearch;
    search->Line = 0;
    search->Line_Offset = -1;
    search->File = 0;
    search->Report = report;
    search->Base = base;
    search->Reported = 0;
    search->Merge = true;
    search->Strict = strict;
    return search;
}

bool SearchMergedInput(OverlapSearch *search, const RecordReaderState *reader)
{
    return SearchInput(search, reader);
}

void EndOverlapSearch(OverlapSearch *search, bool complete)
{
    /* Pairs that could not be named still make the merge's image one of
       records written over each other. */
    if (!complete || search->Reported == 0) {
        if (search->Strict)
            InputErrorPrintf(search->Report, VORLAXE_E_OVERLAP, NO_PLACE,
                             "Overlap: an image offset is written by two records.\n");
        else
            ErrPrintf(search->Report, VORLAXE_W_OVERLAP_PAIR,
                      "Overlap: an image offset is written by two records.\n");
    }
    delete search;
}

void ReportStrictOverlaps(RecordReaderState *reader)
{
    OverlapSearch search;
    search.Report = reader->Messages;
    search.Base = reader->State->Lowest_Address;
    search.Reported = 0;
    search.Merge = false;
    search.Strict = true;
    bool complete = SearchInput(&search, reader);
    /* An input that changed since pass 2 may hide the pairs: the run must
       fail all the same. */
    if (!complete || search.Reported == 0)
        InputErrorPrintf(reader->Messages, VORLAXE_E_OVERLAP, NO_PLACE,
                         "Overlap: an image offset is written by two records.\n");
}
