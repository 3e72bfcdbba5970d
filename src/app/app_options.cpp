/*
 * ParseAppOptions turns the program's arguments into AppOptions by walking them left to right.
 * Each option that takes a value consumes the next word through a shared helper. The first missing
 * value, bad value or unknown word ends the parse: *error gets a message and no options are
 * returned. A final check ties --capture and --print-pdf to --exit-after, and AppUsage returns the
 * help text for the same options.
 */
#include "app/app_options.h"

#include <cstdlib>

namespace quenmar {

std::string AppUsage() {
    return "Usage: quenmar [--data-dir DIR] [--profile FILE] [--connect ALIAS]\n"
           "               [--split 1|4|8|9|16|49] [--screenshot FILE.png] [--exit-after SECONDS]\n"
           "               [--broadcast ADDR] [--lookup-server ADDR[:PORT]]\n"
           "               [--capture FILE.bmp] [--print-pdf FILE.pdf] [--script STEPS]\n"
           "\n"
           "  --data-dir DIR        where logs, recordings and group files live\n"
           "                        (default $QUENMAR_DATA_DIR, else ~/DVR_FILE)\n"
           "  --profile FILE        the DVR list and settings\n"
           "                        (default $XDG_CONFIG_HOME/Quenmar/Quenmar.ini)\n"
           "  --connect ALIAS       connect this registered DVR once the window is up\n"
           "  --split N             show N panes once connected\n"
           "  --screenshot FILE     save a picture of the window before leaving\n"
           "  --exit-after SECONDS  leave through the orderly Exit after this long\n"
           "  --broadcast ADDR      where the LAN DVR search sends its probe\n"
           "                        (default: [DISCOVERY] BROADCAST, 255.255.255.255)\n"
           "  --lookup-server ADDR[:PORT]\n"
           "                        the WAN DVR search's lookup server (IPv4; default:\n"
           "                        [DISCOVERY] WAN SERVER and WAN PORT, port 3035)\n"
           "  --capture FILE.bmp    at --exit-after, save the video area as Capture's Save does\n"
           "  --print-pdf FILE.pdf  at --exit-after, print the video area to a PDF as\n"
           "                        Capture's Print does\n"
           "  --script \"STEP;...\"  one step every 500 ms once the --connect attempt ended:\n"
           "                        a control number (press that button), click X,Y (a left\n"
           "                        click in the window), load-image PATH (Load Background\n"
           "                        Image, answered with PATH); message boxes go to stderr\n";
}

std::optional<AppOptions> ParseAppOptions(const std::vector<std::string>& args,
                                          std::string* error) {
    AppOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next word as the value and advances i past it, so the loop does not read it as
        // an option. With no word left, for example args {"--connect"}, error becomes "--connect
        // needs a value". A following option is not special: "--data-dir --connect" takes
        // "--connect" as the directory.
        auto value = [&](std::string* out) {
            if (i + 1 >= args.size()) {
                *error = a + " needs a value";
                return false;
            }
            *out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--data-dir") {
            if (!value(&v)) return std::nullopt;
            o.dataDir = v;
        } else if (a == "--profile") {
            if (!value(&v)) return std::nullopt;
            o.profilePath = v;
        } else if (a == "--connect") {
            if (!value(&v)) return std::nullopt;
            o.connectAlias = v;
        } else if (a == "--screenshot") {
            if (!value(&v)) return std::nullopt;
            o.screenshot = v;
        } else if (a == "--capture") {
            if (!value(&v)) return std::nullopt;
            o.capture = v;
        } else if (a == "--print-pdf") {
            if (!value(&v)) return std::nullopt;
            o.printPdf = v;
        } else if (a == "--script") {
            if (!value(&v)) return std::nullopt;
            // On failure ParseViewerScript has already written its own message into *error, so the
            // parse only returns.
            std::optional<std::vector<ScriptStep>> steps = ParseViewerScript(v, error);
            if (!steps) return std::nullopt;
            o.script = std::move(*steps);
        } else if (a == "--exit-after") {
            if (!value(&v)) return std::nullopt;
            char* end = nullptr;
            // end must reach the end of the text, so "1.5" gives 1.5 seconds while "5s" is
            // rejected because end stops at 's'.
            o.exitAfterSeconds = std::strtod(v.c_str(), &end);
            if (*end != '\0' || o.exitAfterSeconds < 0) {
                *error = "--exit-after needs a number of seconds";
                return std::nullopt;
            }
        } else if (a == "--split") {
            if (!value(&v)) return std::nullopt;
            // The table maps pane counts to mode numbers, and its order is not by count: "9" gives
            // 2 and "8" gives 4, so --split 16 yields 3. Only exact text matches, so "04" is
            // refused.
            static const std::pair<const char*, int> kSplits[] = {{"1", 0},  {"4", 1}, {"9", 2},
                                                                  {"16", 3}, {"8", 4}, {"49", 5}};
            // Starting from -1 lets the check below tell that no entry of the table matched.
            o.split = -1;
            for (const auto& [text, mode] : kSplits) {
                if (v == text) o.split = mode;
            }
            if (o.split < 0) {
                *error = "--split takes 1, 4, 8, 9, 16 or 49";
                return std::nullopt;
            }
        } else if (a == "--broadcast") {
            if (!value(&v)) return std::nullopt;
            if (!ParseIpv4(v)) {
                *error = "--broadcast needs an IPv4 address";
                return std::nullopt;
            }
            // The address is stored as text, and only after ParseIpv4 has accepted it.
            o.discovery.broadcast = v;
        } else if (a == "--lookup-server") {
            if (!value(&v)) return std::nullopt;
            std::string address;
            std::optional<std::uint16_t> port;
            if (!ParseServerAddress(v, &address, &port)) {
                *error = "--lookup-server needs ADDR or ADDR:PORT (IPv4, port 1..65535)";
                return std::nullopt;
            }
            o.discovery.wanServer = address;
            // The port is overwritten only when the value carried one; a bare ADDR leaves wanPort
            // as AppOptions starts it.
            if (port) o.discovery.wanPort = port;
        } else if (a == "-platform" || a == "-style" || a == "-display" || a == "-geometry") {
            // The option's value word is skipped unchecked; if the option is the last word, i
            // passes the end and the loop stops.
            ++i;  // Qt's own, with a value
        } else {
            *error = "unknown option " + a;
            return std::nullopt;
        }
    }
    // A given negative --exit-after is already rejected above, so a negative value here can only
    // be the one AppOptions starts with, meaning the option was never given.
    if ((o.capture || o.printPdf) && o.exitAfterSeconds < 0) {
        *error = "--capture and --print-pdf need --exit-after";
        return std::nullopt;
    }
    return o;
}

}  // namespace quenmar
