// The one reading of a profile's lines (see profile_internal.h).
//
// The content always ends with a line end (see load.cpp), so every scan
// below stops within the block. The long passes over the image (to a line
// end, to a '=', to a ']') go through memchr, which the DOS runtime does
// with the 386's string instructions.
#include <stddef.h>

#include "common/text.h"
#include "profile/profile_internal.h"

namespace {

inline char *Find(char *from, char c, char *to) {
    return static_cast<char *>(__builtin_memchr(from, c, size_t(to - from)));
}

// The length of the name from name up to end when a call can ask for it
// (not empty, within limit, no control byte), else 0.
uint16_t AskableLength(const char *name, const char *end, uint16_t limit) {
    if (end == name || end - name > limit) return 0;
    for (const char *p = name; p < end; ++p)
        if (uint8_t(*p) < Text::ControlLimit) return 0;  // (Text::IsControl, in the loop itself)
    return uint16_t(end - name);
}

// The last search for a line feed: where it started, and the line feed it
// found (the content's end when there was none). Between the two there is
// no line feed, so a file whose lines end in CR alone is searched once, not
// once a line. Forgotten whenever the image changes.
const char *FeedFrom = nullptr;
char *FeedAt = nullptr;

}  // namespace

char *LineEndFrom(char *p) {
    if (!FeedFrom || p < FeedFrom || p > FeedAt) {
        char *feed = Find(p, '\n', ContentEnd());
        FeedFrom = p;
        FeedAt = feed ? feed : ContentEnd();
    }
    char *cr = Find(p, '\r', FeedAt);
    return cr ? cr : FeedAt;
}

void ForgetLineEnds() { FeedFrom = FeedAt = nullptr; }

void ReadLine(char *p, Line *line) {
    char *stop = LineEndFrom(p);
    char *after = stop + 1;
    if (*stop == '\r' && after < ContentEnd() && *after == '\n') ++after;
    line->start = p;
    line->end = line->stop = stop;
    line->next = line->after = after;
    line->equals = nullptr;
    line->name = nullptr;
    line->nameLength = 0;
    while (p < stop && Text::IsWhite(*p)) ++p;
    line->text = p;
    if (p == stop) {
        line->kind = LineKind::Blank;
    } else if (*p == ';') {
        line->kind = LineKind::Comment;
    } else if (*p == '[') {
        line->kind = LineKind::Header;
        line->name = p + 1;
        char *close = Find(p + 1, ']', stop);
        if (close) {
            // The text after the ']' is read as a line of its own.
            line->end = line->next = close + 1;
            line->nameLength = AskableLength(line->name, close, ProfileLimits::SectionNameMax);
        }
    } else {
        line->kind = LineKind::Entry;
        line->equals = Find(p, '=', stop);
        line->name = p;
        char *nameEnd = line->equals ? line->equals : stop;
        while (nameEnd > p && Text::IsWhite(nameEnd[-1])) --nameEnd;
        line->nameLength = AskableLength(p, nameEnd, ProfileLimits::ProfileSizeMax);
    }
}

char *NextHeader(char *p, Line *line) { return FindHeader(p, nullptr, 0, line); }

char *ValueOf(const Line &line) {
    char *p = line.equals + 1;
    while (uint8_t(*p) <= Text::ControlLimit && *p != '\r' && *p != '\n') ++p;
    return p;
}

namespace {

// Are the length bytes at name the text, letters compared without regard to case?
bool SameFolded(const char *name, const char *text, uint16_t length) {
    for (uint16_t i = 0; i < length; ++i)
        if (Text::Fold(name[i]) != Text::Fold(text[i])) return false;
    return true;
}

}  // namespace

uint16_t KeyLength(const char *key) {
    uint16_t length = Text::Length(key);
    while (length > 0 && key[length - 1] == ' ') --length;
    return length;
}

bool NamesKey(const Line &line, const char *key, uint16_t length) {
    return line.kind == LineKind::Entry && line.nameLength == length && SameFolded(line.name, key, length);
}

bool NamesSection(const Line &line, const char *section, uint16_t length) {
    return line.kind == LineKind::Header && line.nameLength == length && SameFolded(line.name, section, length);
}

char *FindHeader(char *p, const char *section, uint16_t length, Line *line) {
    char *end = ContentEnd();
    // A line without a '[' is no header and holds none after a ']': the
    // first '[' from p on lies in the next line that may be one.
    while (char *bracket = Find(p, '[', end)) {
        char *start = bracket;
        while (start > p && start[-1] != '\r' && start[-1] != '\n') --start;
        // A '[' that starts its line begins a header; when its name, up to
        // the first ']' on the line, is not section, the next line starts
        // after that ']', and the header need not be read.
        if (section && start == bracket) {
            char *close = Find(bracket, ']', LineEndFrom(bracket));
            if (close && (close - bracket - 1 != length || !SameFolded(bracket + 1, section, length))) {
                p = close + 1;
                continue;
            }
        }
        ReadLine(start, line);
        if (line->kind == LineKind::Header && (!section || NamesSection(*line, section, length))) return start;
        p = line->next;
    }
    return end;
}
