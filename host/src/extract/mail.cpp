/*
 * Turns a mail file into lines of text: the subject and addresses first, then the bodies. eml
 * reads the whole file into memory, measures its nesting with mime_depth, and only then lets GMime
 * parse it; walk collects bodies and attachment names from the parsed tree. msg takes a fixed list
 * of properties out of the compound file instead and falls back to an HTML stream when they yield
 * little text. Only eml touches GMime, whose global set-up is run once per process.
 */
#include "extract/mail.h"

#include <cerrno>
#include <mutex>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <gmime/gmime.h>
#include <unistd.h>

#include "extract/cfb.h"
#include "extract/codepage.h"
#include "extract/plain.h"
#include "fsops/fd.h"
#include "lib/text.h"
#include "lib/unicode_text.h"

namespace extract {

namespace {

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool istarts(std::string_view s, std::string_view prefix) { return s.size() >= prefix.size() && iequals(s.substr(0, prefix.size()), prefix); }

// A carriage return is dropped at the end only, where a line ending can leave one.
std::string_view trim_ascii(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The boundary parameter of a Content-Type value, quoted or not; empty when there is none.
std::string boundary_of(std::string_view value) {
    // Each semicolon is tried as the start of a parameter. For `multipart/mixed; charset=x;
    // boundary="a;b"` the second one leads to the quoted value, which runs to the closing quote
    // and gives `a;b`; an unquoted value would stop at the next semicolon.
    for (std::size_t at = value.find(';'); at != std::string_view::npos; at = value.find(';', at + 1)) {
        std::string_view param = trim_ascii(value.substr(at + 1));
        if (!istarts(param, "boundary")) continue;
        param = trim_ascii(param.substr(8));
        // The name was compared as a prefix only, so an equals sign must follow; this passes over
        // a longer name such as "boundaryx=1".
        if (param.empty() || param.front() != '=') continue;
        param = trim_ascii(param.substr(1));
        if (!param.empty() && param.front() == '"') {
            param.remove_prefix(1);
            return std::string(param.substr(0, param.find('"')));
        }
        return std::string(trim_ascii(param.substr(0, param.find(';'))));
    }
    return {};
}

// Reads the whole file into a byte array that a memory stream can own.
Result<GByteArray*> read_all(const std::string& path) {
    fsops::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return err(errno);
    // On success the caller owns the array and must unref it or hand it on; on a read error it is
    // released here.
    GByteArray* bytes = g_byte_array_new();
    char buf[1 << 16];
    while (true) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Kept before the release, since that call may change errno.
            const int e = errno;
            g_byte_array_unref(bytes);
            return err(e);
        }
        if (n == 0) break;
        g_byte_array_append(bytes, reinterpret_cast<const guint8*>(buf), static_cast<guint>(n));
    }
    return bytes;
}

// Drops a GObject reference on every path out.
template <class T>
struct Ref {
    T* p;
    explicit Ref(T* object) : p(object) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    // Null is allowed, because the parser can fail to give a message.
    ~Ref() {
        if (p) g_object_unref(p);
    }
};

// call_once lets mails be read on several threads: the first caller initialises GMime and the
// others wait until that is done.
void init_gmime() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

// Gives "Name <address>" when both are known, else the one that is there, else an empty string. An
// address that is no mailbox has only its name.
std::string mailbox_text(InternetAddress* address) {
    const char* name = internet_address_get_name(address);
    const char* addr = INTERNET_ADDRESS_IS_MAILBOX(address)
                           ? internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address))
                           : nullptr;
    const std::string n = name ? name : "", a = addr ? addr : "";
    if (!n.empty() && !a.empty()) return n + " <" + a + ">";
    return n.empty() ? a : n;
}

// The mailboxes of a header joined by ", "; the members of a group count as mailboxes.
std::string address_line(InternetAddressList* list) {
    std::string out;
    bool first = true;
    auto add = [&](InternetAddress* a) {
        if (!first) out += ", ";
        first = false;
        out += mailbox_text(a);
    };
    const int n = list ? internet_address_list_length(list) : 0;
    for (int i = 0; i < n; ++i) {
        InternetAddress* a = internet_address_list_get_address(list, i);
        // Groups are opened one level deep: a member that is itself a group is left out, and the
        // group's own name does not appear.
        if (INTERNET_ADDRESS_IS_GROUP(a)) {
            InternetAddressList* members = internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a));
            const int m = members ? internet_address_list_length(members) : 0;
            for (int k = 0; k < m; ++k) {
                InternetAddress* member = internet_address_list_get_address(members, k);
                if (INTERNET_ADDRESS_IS_MAILBOX(member)) add(member);
            }
        } else {
            add(a);
        }
    }
    return out;
}

bool is_attachment(GMimeObject* object) {
    GMimeContentDisposition* d = g_mime_object_get_content_disposition(object);
    return d && g_mime_content_disposition_is_attachment(d);
}

bool is_type(GMimeObject* object, const char* type, const char* subtype) {
    GMimeContentType* ct = g_mime_object_get_content_type(object);
    return ct && g_mime_content_type_is_type(ct, type, subtype);
}

std::string part_text(GMimeObject* object) {
    // GMime returns a newly allocated string, so it is copied into valid UTF-8 and then freed
    // here.
    char* raw = g_mime_text_part_get_text(GMIME_TEXT_PART(object));
    if (!raw) return {};
    std::string text = unicode_text::valid(raw);
    g_free(raw);
    return text;
}

// The text bodies and the attachment names of a message, in the reader's order. The walk keeps
// its own stack: the nesting was bounded before parsing, and the walk must not depend on it.
void walk(GMimeObject* root, std::vector<std::string>& bodies, std::vector<std::string>& names) {
    struct Item {
        GMimeObject* object;
        bool plain_sibling;  // in an alternative that has a plain text part
    };
    std::vector<Item> todo{{root, false}};
    while (!todo.empty()) {
        const Item item = todo.back();
        todo.pop_back();
        GMimeObject* o = item.object;
        if (!o) continue;
        if (GMIME_IS_MULTIPART(o)) {
            GMimeMultipart* mp = GMIME_MULTIPART(o);
            const int n = g_mime_multipart_get_count(mp);
            // Set only when an alternative directly holds a plain text part that is no attachment.
            // The HTML part beside it then repeats the same message and is left out, so the text
            // is not indexed twice.
            bool plain = false;
            if (is_type(o, "multipart", "alternative"))
                for (int i = 0; i < n && !plain; ++i) {
                    GMimeObject* child = g_mime_multipart_get_part(mp, i);
                    plain = GMIME_IS_TEXT_PART(child) && is_type(child, "text", "plain") && !is_attachment(child);
                }
            // The stack gives back the last item first, so the parts are pushed from the end; the
            // first part is then visited first and bodies keep the order of the mail.
            for (int i = n - 1; i >= 0; --i) todo.push_back({g_mime_multipart_get_part(mp, i), plain});
        } else if (GMIME_IS_MESSAGE_PART(o)) {
            // An attached message is an attachment: its name counts, its content does not.
            const char* name = g_mime_object_get_content_disposition_parameter(o, "filename");
            if (!name) name = g_mime_object_get_content_type_parameter(o, "name");
            if (name && *name) names.emplace_back(unicode_text::valid(name));
        } else if (GMIME_IS_PART(o)) {
            // A text part marked as an attachment is not a body: a plain text file sent along adds
            // its file name and not its content.
            const bool attachment = is_attachment(o);
            if (!attachment && GMIME_IS_TEXT_PART(o) && is_type(o, "text", "plain")) {
                bodies.push_back(part_text(o));
            } else if (!attachment && GMIME_IS_TEXT_PART(o) && is_type(o, "text", "html")) {
                if (!item.plain_sibling) bodies.push_back(strip_tags(part_text(o)));
            } else if (const char* name = g_mime_part_get_filename(GMIME_PART(o)); name && *name) {
                names.emplace_back(unicode_text::valid(name));
            }
        }
    }
}

// One Outlook property as text: the UTF-16 form, else the 8-bit form; nothing when neither is
// there. Zero characters at the end are dropped.
Result<std::optional<std::string>> property(cfb::File& file, std::string_view tag) {
    // The stream's name is the tag followed by the type: tag "0037" is looked up as
    // "__substg1.0_0037001F" and, when that is missing, as "__substg1.0_0037001E". A damaged first
    // stream is an error and does not lead to the second.
    const std::string base = "__substg1.0_" + std::string(tag);
    std::optional<std::string> text;
    auto wide = file.stream(base + "001F");
    if (!wide) return wide.error();
    if (*wide) {
        text = from_utf16(**wide, Endian::little);
    } else {
        auto narrow = file.stream(base + "001E");
        if (!narrow) return narrow.error();
        if (*narrow) text = from_windows1252(**narrow);
    }
    while (text && !text->empty() && text->back() == '\0') text->pop_back();
    return text;
}

// Counts a last line without a line feed too: "a\nb" gives 2, "a\n" gives 1 and an empty text 0.
std::size_t line_count(std::string_view text) {
    std::size_t n = 0;
    for (char c : text) n += c == '\n';
    return n + (!text.empty() && text.back() != '\n');
}

}  // namespace

// Estimates the nesting from the raw lines, without building a tree. The result is exact up to
// `limit`; beyond it the callback answers false at the first level too many, so callers may only
// compare the result with the limit.
std::size_t mime_depth(std::string_view raw, std::size_t limit) {
    // Mirrors how the reader nests: a multipart opens a level whose parts begin at its boundary
    // lines, and an attached message opens a level whose headers follow the part's headers. A
    // boundary line of an outer level closes the levels inside it.
    std::vector<std::string> levels;  // the boundary of each level; empty for an attached message
    std::size_t deepest = 0;
    bool in_headers = true;
    std::string content_type;
    bool in_content_type = false;
    text::for_each_line(raw, [&](std::string_view line) {
        if (line.size() >= 2 && line[0] == '-' && line[1] == '-') {
            const std::string_view rest = line.substr(2);
            // Searched from the innermost level outwards, so that a boundary used on two levels
            // belongs to the inner one. Levels of attached messages have no boundary and are
            // passed over.
            for (std::size_t k = levels.size(); k-- > 0;) {
                const std::string& b = levels[k];
                if (b.empty() || rest.substr(0, b.size()) != b) continue;
                const std::string_view after = rest.substr(b.size());
                const bool end = after.substr(0, 2) == "--";
                // The boundary matched as a prefix only: with boundary "ab", the line "--abc"
                // leaves "c" and is no boundary line of this level, while trailing blanks are
                // allowed.
                if (!end && !trim_ascii(after).empty()) continue;
                // A closing line removes its own level too, a separating line keeps it. With the
                // levels "A", attached message, "B", the line "--A" leaves 1 level and starts new
                // part headers, and "--A--" leaves none and returns to body lines.
                levels.resize(end ? k : k + 1);
                in_headers = !end;
                content_type.clear();
                in_content_type = false;
                return true;
            }
        }
        if (!in_headers) return true;
        // An empty line ends the headers, and only now is the content type complete, since it may
        // have been folded over several lines.
        if (line.empty()) {
            const std::string_view value = trim_ascii(content_type);
            content_type.clear();
            in_content_type = false;
            if (istarts(value, "multipart/")) {
                levels.push_back(boundary_of(value));
                // Without a boundary no line could ever open a part or close the level, so such a
                // multipart does not count.
                if (levels.back().empty()) levels.pop_back();
                in_headers = false;
            } else if (istarts(value, "message/rfc822") || istarts(value, "message/global") ||
                       istarts(value, "message/news")) {
                // in_headers stays true here, because the headers of the attached message follow
                // directly. This is how messages nested in each other without any multipart are
                // counted as well.
                levels.emplace_back();
            } else {
                in_headers = false;
            }
            deepest = std::max(deepest, levels.size());
            return deepest <= limit;
        }
        // A line that begins with a blank continues the header before it; it is kept only when
        // that header is the content type, so a boundary on the second line is still found.
        if (line.front() == ' ' || line.front() == '\t') {
            if (in_content_type) content_type.append(line);
            return true;
        }
        const auto colon = line.find(':');
        in_content_type = colon != std::string_view::npos && iequals(trim_ascii(line.substr(0, colon)), "content-type");
        if (in_content_type) content_type.assign(line.substr(colon + 1));
        return true;
    });
    return deepest;
}

Result<std::string> eml(const std::string& path) {
    auto bytes = read_all(path);
    if (!bytes) return bytes.error();
    GByteArray* array = *bytes;
    // This must stay before the parser, which meets the nesting first; checking the finished tree
    // would be too late.
    if (mime_depth(std::string_view(reinterpret_cast<const char*>(array->data), array->len), kMailDepthLimit) >
        kMailDepthLimit) {
        g_byte_array_unref(array);
        return fsops::own_error("mail nested too deeply");
    }
    init_gmime();
    // The stream takes over the byte array, so it is not released separately from here on. The
    // three objects are dropped in reverse order: message, parser, stream.
    Ref<GMimeStream> stream(g_mime_stream_mem_new_with_byte_array(array));
    Ref<GMimeParser> parser(g_mime_parser_new_with_stream(stream.p));
    Ref<GMimeMessage> message(g_mime_parser_construct_message(parser.p, nullptr));
    // Content that yields no message is not a failure of the file: the mail counts as read, with
    // an empty text.
    if (!message.p) return std::string();

    std::string out;
    if (const char* subject = g_mime_message_get_subject(message.p)) out += unicode_text::valid(subject);
    // Written even without a subject, so the first line is always the subject's and the addresses
    // start on the second.
    out += '\n';
    for (auto type : {GMIME_ADDRESS_TYPE_FROM, GMIME_ADDRESS_TYPE_TO, GMIME_ADDRESS_TYPE_CC}) {
        const std::string line = unicode_text::valid(address_line(g_mime_message_get_addresses(message.p, type)));
        if (!line.empty()) out.append(line).append("\n");
    }
    std::vector<std::string> bodies, names;
    walk(g_mime_message_get_mime_part(message.p), bodies, names);
    for (const auto& b : bodies) out.append(b).append("\n");
    for (const auto& n : names) out.append(n).append("\n");
    return out;
}

Result<std::string> msg(const std::string& path) {
    auto file = cfb::File::open(path);
    if (!file) return file.error();
    std::string out;
    // The order of the tags is the order of the lines. A missing property is skipped, while a
    // damaged one ends the whole extraction with its error.
    for (std::string_view tag : {"0037", "0C1A", "0C1F", "0E04", "0E03", "1000"}) {
        auto text = property(*file, tag);
        if (!text) return text.error();
        // Trimming serves only to recognise a blank property; the text itself is added as it
        // stands.
        if (*text && !text::trim(**text).empty()) out.append(**text).append("\n");
    }
    // Lines are counted, not properties: six properties of one line each make 6 and the HTML
    // stream is not opened, while five make 5 and its text is added after them.
    if (line_count(out) < 6) {
        auto html = file->stream("__substg1.0_10130102");
        if (!html) return html.error();
        if (*html) {
            std::string decoded = from_windows1252(**html);
            while (!decoded.empty() && decoded.back() == '\0') decoded.pop_back();
            out += strip_tags(decoded);
        }
    }
    return out;
}

}  // namespace extract
