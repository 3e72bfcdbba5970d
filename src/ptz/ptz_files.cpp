/*
 * Reads and writes the PTZ preset-name and tour tables as INI documents, building section and key
 * names from printf formats. A load starts from a document that is empty when the file cannot be
 * read, so every entry then falls back to its default. Positions and names are taken as the
 * document returns them, while dwell times go through ReadDwell. A save sets every key of the
 * table or tour inside one IniFile::Update and logs when the write fails.
 */
#include "ptz/ptz_files.h"

#include <cstddef>
#include <cstdio>
#include <optional>
#include <utility>

#include "base/ini_file.h"
#include "base/log.h"
#include "base/text_escape.h"

namespace quenmar {
namespace {

// The document of a file to read; a file that exists but cannot be read reads as missing
// (every key at its default), and the log says so.
IniDocument ReadDocument(const std::string& path) {
    std::optional<IniDocument> doc = IniFile(path).Load();
    if (!doc) {
        WriteLog("PTZ file cannot be read: %s", EscapeText(path).c_str());
        return IniDocument();
    }
    return std::move(*doc);
}

// A dwell time's text: blanks, an optional sign, then digits. Anything that is not a number
// 0..65535 (a negative number, one too large, even one that the 32-bit integer read would
// wrap into range) reads as 0; a missing or empty value as `fallback`.
int ReadDwell(const IniDocument& doc, const std::string& section, const std::string& key,
              int fallback, bool* outOfRange) {
    *outOfRange = false;
    const std::optional<std::string> text = doc.Find(section, key);
    // A missing or empty value gives the caller's fallback (the default dwell for tours).
    if (!text || text->empty()) return fallback;
    std::size_t i = text->find_first_not_of(" \t");
    // Blanks only read as 0, unlike an empty value, and are not flagged.
    if (i == std::string::npos) return 0;
    bool negative = false;
    // Either sign is consumed, but only a minus is remembered.
    if ((*text)[i] == '+' || (*text)[i] == '-') negative = (*text)[i++] == '-';
    long long value = 0;
    // Digits stop at the first non-digit, so trailing text is ignored: "12s" reads as 12.
    for (; i < text->size() && (*text)[i] >= '0' && (*text)[i] <= '9'; ++i) {
        value = value * 10 + ((*text)[i] - '0');
        // Stopping once past the limit keeps the long long from overflowing on a long run of
        // digits; "70000" stops at 70000 and is flagged.
        if (value > kPtzMaxDwellSeconds) break;
    }
    // "-0" gives 0 unflagged; "-5" and "70000" give 0 with outOfRange set; text without a digit
    // gives 0 unflagged.
    if ((negative && value != 0) || value > kPtzMaxDwellSeconds) {
        *outOfRange = true;
        return 0;
    }
    return static_cast<int>(value);
}

bool IsUser(int user) {
    return user >= 1 && user <= kPtzUsers;
}

}  // namespace

std::string PtzNumberText(const char* format, int n) {
    // snprintf never writes past the 40 bytes and always terminates the text.
    char text[40];
    std::snprintf(text, sizeof text, format, n);
    return text;
}

std::string PtzTourSection(int user) {
    return PtzNumberText("PtzUserGroup %02d", user);
}

std::string PtzPositionKey(int n) {
    return PtzNumberText("Preset%02d Position", n);
}

std::string PtzAliasKey(int n) {
    return PtzNumberText("Preset%02d Alias", n);
}

std::string PtzTimeKey(int n) {
    return PtzNumberText("Preset%02d Time", n);
}

std::string PtzNameKey(int n) {
    return PtzNumberText("Preset%02d Name", n);
}

int SanePtzDwell(int seconds) {
    return seconds >= 0 && seconds <= kPtzMaxDwellSeconds ? seconds : 0;
}

PtzTour DefaultPtzTour(int user) {
    PtzTour tour;
    for (int i = 0; i < kPtzTourSteps; ++i) {
        // r numbers steps across all users: user 2 at step index 0 gives r = kPtzTourSteps + 1.
        // With ten steps that is 11, named "Pre011".
        const int r = kPtzTourSteps * (user - 1) + i + 1;
        const auto s = static_cast<std::size_t>(i);
        tour.position[s] = r;
        tour.time[s] = kPtzDefaultDwellSeconds;
        tour.name[s] = PtzNumberText("Pre%03d", r);
    }
    return tour;
}

PtzPresetNames LoadPresetNames(const std::string& path) {
    const IniDocument doc = ReadDocument(path);
    PtzPresetNames names;
    for (int p = 1; p <= kPtzPresetNames; ++p) {
        const auto s = static_cast<std::size_t>(p - 1);
        // Index s is p - 1, so preset 1 is entry 0.
        names.position[s] = doc.GetInt(kPtzAliasSection, PtzPositionKey(p), 0);
        names.alias[s] = doc.GetString(kPtzAliasSection, PtzAliasKey(p), "");
    }
    return names;
}

bool SavePresetNames(const std::string& path, const PtzPresetNames& names) {
    // A false from SetInt or SetString stops setting the remaining entries and is handed back to
    // Update.
    const bool written = IniFile(path).Update([&](IniDocument& doc) {
        for (int p = 1; p <= kPtzPresetNames; ++p) {
            const auto s = static_cast<std::size_t>(p - 1);
            if (!doc.SetInt(kPtzAliasSection, PtzPositionKey(p), names.position[s]) ||
                !doc.SetString(kPtzAliasSection, PtzAliasKey(p), names.alias[s])) {
                return false;
            }
        }
        return true;
    });
    for (int p = 1; p <= kPtzPresetNames; ++p) {
        const auto s = static_cast<std::size_t>(p - 1);
        // Every entry is logged after the update, whether the write succeeded or not.
        WriteLog("Preset Save [%d] %s %d ", p, EscapeText(names.alias[s]).c_str(),
                 names.position[s]);
    }
    if (!written) WriteLog("PTZ file cannot be written: %s", EscapeText(path).c_str());
    return written;
}

PtzTourTable LoadTours(const std::string& path) {
    const IniDocument doc = ReadDocument(path);
    PtzTourTable tours;
    for (int u = 1; u <= kPtzUsers; ++u) {
        const PtzTour defaults = DefaultPtzTour(u);
        const std::string section = PtzTourSection(u);
        PtzTour& tour = tours[static_cast<std::size_t>(u - 1)];
        for (int i = 1; i <= kPtzTourSteps; ++i) {
            const auto s = static_cast<std::size_t>(i - 1);
            tour.position[s] = doc.GetInt(section, PtzPositionKey(i), defaults.position[s]);
            bool outOfRange = false;
            // The default time is the fallback, so a missing or empty Time keeps the default,
            // while bad text becomes 0 and is logged.
            tour.time[s] = ReadDwell(doc, section, PtzTimeKey(i), defaults.time[s], &outOfRange);
            if (outOfRange) {
                // The raw text is read again just for the log line.
                WriteLog("PTZ tour time out of range [%d][%d] %s", u, i,
                         EscapeText(doc.GetString(section, PtzTimeKey(i), "")).c_str());
            }
            tour.name[s] = doc.GetString(section, PtzNameKey(i), defaults.name[s]);
        }
    }
    return tours;
}

bool SaveTour(const std::string& path, int user, const PtzTour& tour) {
    // Users outside 1..kPtzUsers are refused before the file is touched.
    if (!IsUser(user)) return false;
    const std::string section = PtzTourSection(user);
    const bool written = IniFile(path).Update([&](IniDocument& doc) {
        for (int i = 1; i <= kPtzTourSteps; ++i) {
            const auto s = static_cast<std::size_t>(i - 1);
            if (!doc.SetInt(section, PtzPositionKey(i), tour.position[s]) ||
                !doc.SetInt(section, PtzTimeKey(i), tour.time[s]) ||
                !doc.SetString(section, PtzNameKey(i), tour.name[s])) {
                return false;
            }
        }
        return true;
    });
    if (!written) WriteLog("PTZ file cannot be written: %s", EscapeText(path).c_str());
    return written;
}

}  // namespace quenmar
