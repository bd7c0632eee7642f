/*
 * strict_overlaps.cpp - which records share image offsets, under --strict.
 *
 * Pass 2 only notes, one bit an offset, that some offset was written
 * before (Written_Bits): that costs a word or two a record and keeps the
 * passes in chunks. Who wrote it is asked only once that happened, and
 * then the run writes no image anyway: the input is read once more by the
 * serial reader, every line placed where pass 2 placed it but nothing
 * stored, and a map of which line last wrote each run of offsets gives
 * every pair of a line and the line whose bytes it writes over, with the
 * offsets they share. One message a pair, in line order, after the pass's
 * other messages; the same for an input read in chunks or serially.
 */
#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "records_internal.h"

namespace {

/* The offsets [key, Last] were last written by Line. */
struct OwnedRun {
    uint32_t Last;
    int64_t Line;
};

/* Offsets [First, Last] of the current line were Earlier's: the lowest
   and highest of them (under -w they need not all follow each other). */
struct SharedRun {
    int64_t Earlier;
    uint32_t First, Last;
};

} // namespace

struct OverlapSearch {
    std::map<uint32_t, OwnedRun> Owners; /* runs apart from each other */
    int64_t Line;                        /* the line whose pairs are gathered */
    int64_t Line_Offset;
    std::vector<SharedRun> Pairs;
    MessageStreams *Report; /* the run's messages */
    uint32_t Base;          /* the address of image offset 0 */
    uint64_t Reported;
};

static void NoteShared(OverlapSearch *search, int64_t earlier, uint32_t first, uint32_t last)
{
    for (SharedRun &pair : search->Pairs)
        if (pair.Earlier == earlier) {
            pair.First = std::min(pair.First, first);
            pair.Last = std::max(pair.Last, last);
            return;
        }
    search->Pairs.push_back({earlier, first, last});
}

/* The messages of the line whose bytes were gathered, lowest offset first. */
static void ReportPairs(OverlapSearch *search)
{
    std::sort(search->Pairs.begin(), search->Pairs.end(),
              [](const SharedRun &a, const SharedRun &b) { return a.First < b.First; });
    for (const SharedRun &pair : search->Pairs) {
        uint32_t first = search->Base + pair.First, last = search->Base + pair.Last;
        InputErrorPrintf(search->Report, VORLAXE_E_OVERLAP,
                         {search->Line, search->Line_Offset, true, first},
                         "Overlap at %08X-%08X: line %" PRId64 " writes over line %" PRId64 ".\n",
                         first, last, search->Line, pair.Earlier);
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
        uint32_t a = it->first, b = it->second.Last;
        int64_t line = it->second.Line;
        NoteShared(search, line, std::max(a, first), std::min(b, last));
        it = owners.erase(it);
        if (a < first)
            owners[a] = {first - 1, line};
        if (b > last)
            owners[last + 1] = {b, line};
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
        std::prev(before)->second.Last + 1 == first)
        std::prev(before)->second.Last = last;
    else
        owners[first] = {last, search->Line};
}

void ReportStrictOverlaps(RecordReaderState *reader)
{
    OverlapSearch search;
    search.Line = 0;
    search.Line_Offset = -1;
    search.Report = reader->Messages;
    search.Base = reader->State->Lowest_Address;
    search.Reported = 0;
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
    again->Overlap_Search = &search;
    bool complete = true;
    try {
        BeginRecordPass(again.get(), PASS_PLACE);
        ResumeInputAt(again.get(), 0);
        ReadLines(again.get(), PASS_PLACE);
        ReportPairs(&search);
    } catch (const FatalRunError &) {
        complete = false;
    }
    CloseMessageStreams(&quiet);
    /* An input that changed since pass 2 may hide the pairs: the run must
       fail all the same. */
    if (!complete || again->Line_Number != reader->Line_Number || search.Reported == 0)
        InputErrorPrintf(reader->Messages, VORLAXE_E_OVERLAP, NO_PLACE,
                         "Overlap: an image offset is written by two records.\n");
}
