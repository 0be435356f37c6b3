/*
 * Turns an uploaded price list into a Sheet of text cells. It reads an XLSX workbook when the
 * bytes pass the ZIP signature test, and CSV text otherwise. Archive indexes the ZIP entries by
 * lowercased name and inflates one part at a time under a size cap. sheetCandidates orders the
 * worksheet parts by the workbook's sheet list and relationships, then by name. parseXlsxRows
 * loads the shared strings first, because string cells refer to them by index, then returns the
 * rows of the first candidate that has sheetData. Each loop over entries, XML children, rows,
 * cells or values stops at a count limit.
 */
#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>

#include <pugixml.hpp>
#include <zip.h>

#include "core/exchange/exchange.h"
#include "core/util/text.h"

namespace fenira::exchange {

namespace {

    // Bounds on how many children a loop visits, so a part with huge lists costs bounded time.
    // Most of these stop their loop and keep what was gathered; MAX_COLUMN_LETTERS instead makes a
    // reference invalid, and MAX_SHEETS_TRIED ends the search for a sheet.
    constexpr std::size_t MAX_SHEET_ENTRIES = 1000;
    constexpr std::size_t MAX_RELATIONSHIPS = 10000;
    constexpr std::size_t MAX_VALUES_PER_CELL = 4;
    constexpr std::size_t MAX_COLUMN_LETTERS = 7;
    constexpr std::size_t MAX_SHEETS_TRIED = 8;

    // Deleters for unique_ptr: zip_discard closes the archive without writing anything back, and
    // zip_fclose releases an opened entry.
    struct ArchiveCloser {
        void operator()(zip_t* archive) const { zip_discard(archive); }
    };
    struct FileCloser {
        void operator()(zip_file_t* file) const { zip_fclose(file); }
    };

    // Read-only view over a ZIP held in memory. The buffer source is created with freep 0, so
    // libzip neither copies nor frees the bytes, and the caller's buffer must outlive the Archive.
    class Archive {
    public:
        static std::optional<Archive> open(std::string_view bytes)
        {
            zip_error_t error;
            zip_error_init(&error);
            zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
            if (!source) {
                zip_error_fini(&error);
                return std::nullopt;
            }
            zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
            zip_error_fini(&error);
            if (!archive) {
                // When opening fails the source is still the caller's to free; on success the
                // archive owns it and zip_discard releases both.
                zip_source_free(source);
                return std::nullopt;
            }
            Archive out;
            out.m_archive.reset(archive);
            // Only the first XLSX_MAX_ENTRIES entries are indexed. Names are lowercased so lookups
            // ignore case, and when two entries differ only in case, emplace keeps the lower
            // index.
            zip_int64_t count = zip_get_num_entries(archive, 0);
            for (zip_int64_t i = 0; i < count && static_cast<std::size_t>(i) < XLSX_MAX_ENTRIES; ++i) {
                const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
                if (name)
                    out.m_names.emplace(util::toLowerAscii(name), static_cast<zip_uint64_t>(i));
            }
            return out;
        }

        // has and read lowercase their argument in the same way, so "XL/Workbook.xml" finds the
        // entry "xl/workbook.xml".
        bool has(std::string_view name) const { return m_names.contains(util::toLowerAscii(name)); }
        const std::map<std::string, zip_uint64_t>& names() const { return m_names; }

        // The entry's bytes; nothing when absent, stored with another method than store or deflate, damaged, or
        // larger than XLSX_MAX_PART_BYTES once inflated (reading stops there).
        std::optional<std::string> read(std::string_view name) const
        {
            auto it = m_names.find(util::toLowerAscii(name));
            if (it == m_names.end())
                return std::nullopt;
            zip_stat_t stat;
            zip_stat_init(&stat);
            if (zip_stat_index(m_archive.get(), it->second, 0, &stat) != 0)
                return std::nullopt;
            // The method is checked only when stat reports it; an entry without that information
            // goes on to zip_fopen_index.
            if ((stat.valid & ZIP_STAT_COMP_METHOD) && stat.comp_method != ZIP_CM_STORE
                && stat.comp_method != ZIP_CM_DEFLATE)
                return std::nullopt;
            std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(m_archive.get(), it->second, 0));
            if (!file)
                return std::nullopt;
            std::string out;
            char buffer[65536];
            while (true) {
                zip_int64_t got = zip_fread(file.get(), buffer, sizeof buffer);
                if (got < 0)
                    return std::nullopt;
                if (got == 0)
                    break;
                // The limit is checked before appending, so out never holds more than
                // XLSX_MAX_PART_BYTES.
                if (out.size() + static_cast<std::size_t>(got) > XLSX_MAX_PART_BYTES)
                    return std::nullopt;
                out.append(buffer, static_cast<std::size_t>(got));
            }
            return out;
        }

    private:
        std::unique_ptr<zip_t, ArchiveCloser> m_archive;
        std::map<std::string, zip_uint64_t> m_names;
    };

    // Strips a namespace prefix: "x:row" gives "row", and a name without a colon is returned
    // whole.
    std::string_view localName(const char* name)
    {
        std::string_view n(name);
        std::size_t colon = n.find(':');
        return colon == std::string_view::npos ? n : n.substr(colon + 1);
    }

    bool parseXml(pugi::xml_document& doc, const std::string& text)
    {
        // Parts never carry a document type; one that does is refused rather than interpreted. pugixml expands no
        // entity beyond the five of XML and character references.
        std::string_view head = std::string_view(text).substr(0, 4096);
        if (head.find("<!DOCTYPE") != std::string_view::npos || head.find("<!ENTITY") != std::string_view::npos)
            return false;
        // parse_doctype is cleared, and parse_ws_pcdata_single keeps a lone whitespace text node,
        // so `<t> </t>` yields a space instead of nothing.
        unsigned flags = (pugi::parse_default | pugi::parse_ws_pcdata_single) & ~pugi::parse_doctype;
        return doc.load_buffer(text.data(), text.size(), flags, pugi::encoding_utf8);
    }

    // Children and descendants by local name, whatever prefix the writer chose.
    template <class F> void eachChild(const pugi::xml_node& node, std::string_view name, F&& f)
    {
        // Only direct element children are visited; the callback returns false to stop the walk
        // early.
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
            if (child.type() == pugi::node_element && localName(child.name()) == name)
                if (!f(child))
                    return;
    }

    // Depth-first, in document order. It returns the first element with that local name at any
    // depth, or a null node, which tests false, when there is none. The recursion goes as deep as
    // the nesting.
    pugi::xml_node findDescendant(const pugi::xml_node& node, std::string_view name)
    {
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element)
                continue;
            if (localName(child.name()) == name)
                return child;
            if (pugi::xml_node found = findDescendant(child, name))
                return found;
        }
        return {};
    }

    // "_x000D_" escapes of OOXML strings.
    std::string unescapeXstring(std::string_view text)
    {
        // Text with no "_x" at all is returned as is, with no per-character copy.
        if (text.find("_x") == std::string_view::npos)
            return std::string(text);
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            // A match needs all seven characters "_xHHHH_" with four hex digits. For example,
            // "_x000D_" gives the single byte 0x0D, and "_x00E9_" gives the two UTF-8 bytes C3 A9.
            if (text[i] == '_' && i + 6 < text.size() && text[i + 1] == 'x' && text[i + 6] == '_') {
                std::string hex(text.substr(i + 2, 4));
                if (std::all_of(
                        hex.begin(), hex.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
                    unsigned long cp = std::strtoul(hex.c_str(), nullptr, 16);
                    if (cp < 0x80) {
                        out += static_cast<char>(cp);
                    } else if (cp < 0x800) {
                        out += static_cast<char>(0xC0 | (cp >> 6));
                        out += static_cast<char>(0x80 | (cp & 0x3F));
                    } else if (cp < 0xD800 || cp > 0xDFFF) {
                        out += static_cast<char>(0xE0 | (cp >> 12));
                        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                        out += static_cast<char>(0x80 | (cp & 0x3F));
                    }
                    // Together with the loop's ++i, this moves past the closing underscore.
                    i += 6;
                    continue;
                }
            }
            // A sequence that is not a valid escape is copied literally, one character at a time.
            out += text[i];
        }
        return out;
    }

    // The text of a string item (`si` or `is`): its `t` elements, directly or in runs, without phonetic readings.
    void collectText(const pugi::xml_node& node, std::string& out)
    {
        // Only `t` and `r` children count, and runs are entered recursively; every other element
        // is skipped.
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element)
                continue;
            std::string_view name = localName(child.name());
            if (name == "t")
                out += child.text().get();
            else if (name == "r")
                collectText(child, out);
        }
    }

    // Unescaping runs on the joined text of all runs.
    std::string itemText(const pugi::xml_node& node)
    {
        std::string out;
        collectText(node, out);
        return unescapeXstring(out);
    }

    // prefixed chooses between attributes written with a prefix, such as r:id, and plain ones.
    // Namespace declarations ("xmlns:...") never match. The returned pointer belongs to the
    // document and is valid only while it lives.
    const char* attribute(const pugi::xml_node& node, std::string_view local, bool prefixed)
    {
        for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
            std::string_view name(a.name());
            bool hasPrefix = name.find(':') != std::string_view::npos;
            if (hasPrefix == prefixed && localName(a.name()) == local && name.substr(0, 6) != "xmlns:")
                return a.value();
        }
        return nullptr;
    }

    // The column of a reference such as "AB12" (0-based), nothing when invalid or beyond the last column.
    std::optional<std::size_t> columnOfRef(std::string_view ref)
    {
        // Example: "AB12" reads A as 1, then B gives 1*26+2 = 28, and the result is 27. Scanning
        // stops at the first non-letter and the digits are not checked. More than seven letters
        // are refused before col can grow further.
        std::size_t col = 0, letters = 0;
        for (char c : ref) {
            char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (u < 'A' || u > 'Z')
                break;
            if (++letters > MAX_COLUMN_LETTERS)
                return std::nullopt;
            col = col * 26 + static_cast<std::size_t>(u - 'A' + 1);
        }
        if (letters == 0 || col > XLSX_MAX_COLUMN_REF)
            return std::nullopt;
        return col - 1;
    }

    // Example: "/xl/worksheets/sheet1.xml" loses "/xl/" and then regains "xl/";
    // "worksheets/sheet2.xml" gains the prefix. The prefix test ignores case, so "XL/..." is kept
    // as is.
    std::string partPath(std::string_view target)
    {
        std::string t(target);
        if (t.starts_with("/xl/"))
            t = t.substr(4);
        else if (t.starts_with("/"))
            t = t.substr(1);
        else if (t.starts_with("./"))
            t = t.substr(2);
        if (!util::toLowerAscii(t).starts_with("xl/"))
            t = "xl/" + t;
        return t;
    }

    // The worksheet parts in the workbook's order: the sheets of xl/workbook.xml through their relationships,
    // then the worksheets found by name.
    std::vector<std::string> sheetCandidates(const Archive& archive)
    {
        std::vector<std::string> out;
        auto workbookText = archive.read("xl/workbook.xml");
        auto relsText = archive.read("xl/_rels/workbook.xml.rels");
        // When either part is missing, too large or fails to parse, only the name scan below
        // supplies candidates.
        if (workbookText && relsText) {
            pugi::xml_document workbook, rels;
            if (parseXml(workbook, *workbookText) && parseXml(rels, *relsText)) {
                std::map<std::string, std::string> targets;
                std::size_t examined = 0;
                pugi::xml_node relRoot = rels.document_element();
                // Maps each relationship Id to its Target; with duplicate Ids, emplace keeps the
                // first.
                eachChild(relRoot, "Relationship", [&](const pugi::xml_node& rel) {
                    if (++examined > MAX_RELATIONSHIPS)
                        return false;
                    const char* id = attribute(rel, "Id", false);
                    const char* target = attribute(rel, "Target", false);
                    if (id && target)
                        targets.emplace(id, target);
                    return true;
                });
                pugi::xml_node sheets = findDescendant(workbook.document_element(), "sheets");
                std::size_t sheetCount = 0;
                eachChild(sheets, "sheet", [&](const pugi::xml_node& sheet) {
                    if (++sheetCount > MAX_SHEET_ENTRIES)
                        return false;
                    // The sheet's relationship is named by the prefixed id attribute, normally
                    // r:id; a plain id is used when no prefixed one exists.
                    const char* id = attribute(sheet, "id", true);
                    if (!id)
                        id = attribute(sheet, "id", false);
                    if (id)
                        if (auto it = targets.find(id); it != targets.end())
                            out.push_back(partPath(it->second));
                    return true;
                });
            }
        }
        for (const auto& [name, index] : archive.names())
            if (name.starts_with("xl/worksheets/") && name.ends_with(".xml") && name.find('/', 14) == std::string::npos)
                out.push_back(name);
        return out;
    }

}

// At least five bytes, beginning with "PK" and one of three accepted third bytes. Anything else is
// treated as CSV by readPriceList.
bool looksLikeZip(std::string_view bytes)
{
    return bytes.size() > 4 && bytes[0] == 'P' && bytes[1] == 'K' && (bytes[2] == 3 || bytes[2] == 5 || bytes[2] == 7);
}

ReadResult<Sheet> parseXlsxRows(std::string_view bytes)
{
    // One failure value serves every way in which the workbook cannot be read.
    const auto unreadable = tl::unexpected(ReadFailure::WorkbookUnreadable);
    auto archive = Archive::open(bytes);
    if (!archive)
        return unreadable;

    std::vector<std::string> shared;
    // A shared-strings part that is present but cannot be read or parsed fails the whole workbook.
    // Items beyond XLSX_MAX_SHARED_STRINGS are dropped, so cells pointing past them stay empty.
    if (archive->has("xl/sharedStrings.xml")) {
        auto text = archive->read("xl/sharedStrings.xml");
        pugi::xml_document doc;
        if (!text || !parseXml(doc, *text))
            return unreadable;
        eachChild(doc.document_element(), "si", [&](const pugi::xml_node& si) {
            if (shared.size() >= XLSX_MAX_SHARED_STRINGS)
                return false;
            shared.push_back(itemText(si));
            return true;
        });
    }

    // Only a few parts are ever inflated: a crafted file could list a thousand sheets of 48 MB each.
    std::vector<std::string> tried;
    // Candidates are deduplicated by lowercase name before the try limit is checked, so repeats do
    // not use up tries.
    for (const std::string& part : sheetCandidates(*archive)) {
        std::string key = util::toLowerAscii(part);
        if (std::find(tried.begin(), tried.end(), key) != tried.end())
            continue;
        if (tried.size() >= MAX_SHEETS_TRIED)
            break;
        tried.push_back(key);
        // A part that is missing, too large or uses another method moves on to the next candidate,
        // but a part that fails to parse ends the import.
        auto text = archive->read(part);
        if (!text)
            continue;
        pugi::xml_document doc;
        if (!parseXml(doc, *text))
            return unreadable;
        pugi::xml_node data = findDescendant(doc.document_element(), "sheetData");
        if (!data)
            continue; // a chart sheet: the next sheet holds the table

        Sheet sheet;
        bool tooMany = false;
        std::size_t width = 0;
        eachChild(data, "row", [&](const pugi::xml_node& rowNode) {
            if (sheet.size() >= XLSX_MAX_ROWS) {
                tooMany = true;
                return false;
            }
            std::vector<Cell> row;
            // next is the column given to a cell without an `r` attribute: one past the previous
            // cell, starting at 0.
            std::size_t next = 0, cells = 0;
            eachChild(rowNode, "c", [&](const pugi::xml_node& c) {
                if (++cells > XLSX_MAX_CELLS_PER_ROW)
                    return false;
                std::size_t col = next;
                // A cell whose reference is invalid is dropped, and next stays where it was.
                if (const char* ref = attribute(c, "r", false)) {
                    auto parsed = columnOfRef(ref);
                    if (!parsed)
                        return true;
                    col = *parsed;
                }
                next = col + 1;
                // Columns at or beyond XLSX_MAX_COLUMNS are dropped, but next still advances past
                // them.
                if (col >= XLSX_MAX_COLUMNS)
                    return true;
                std::string type;
                if (const char* t = attribute(c, "t", false))
                    type = t;
                Cell cell;
                if (type == "inlineStr") {
                    if (pugi::xml_node is = findDescendant(c, "is"))
                        cell.text = itemText(is);
                } else {
                    std::string value;
                    std::size_t values = 0;
                    // Only the first `v` is used; the walk stops once more than
                    // MAX_VALUES_PER_CELL have been seen.
                    eachChild(c, "v", [&](const pugi::xml_node& v) {
                        if (++values > MAX_VALUES_PER_CELL)
                            return false;
                        if (values == 1)
                            value = v.text().get();
                        return true;
                    });
                    if (type == "s") {
                        char* end = nullptr;
                        unsigned long index = std::strtoul(value.c_str(), &end, 10);
                        // The whole value must be an unsigned number and an existing index;
                        // otherwise the cell stays empty.
                        if (!value.empty() && end && *end == '\0' && index < shared.size())
                            cell.text = shared[index];
                    } else if (type == "b") {
                        // "1", after trimming, gives TRUE; anything else, including an empty
                        // value, gives FALSE.
                        cell.text = util::trim(value) == "1" ? "TRUE" : "FALSE";
                    } else if (type == "str" || type == "e") {
                        cell.text = unescapeXstring(value);
                    } else {
                        // The text is trimmed, and number is set only when strtod consumes all of
                        // it: "12.50" gives 12.5, while "12 kg" stays text only.
                        cell.text = util::trim(value);
                        if (!cell.text.empty()) {
                            char* end = nullptr;
                            double number = std::strtod(cell.text.c_str(), &end);
                            if (end && *end == '\0')
                                cell.number = number;
                        }
                    }
                }
                // Gaps are filled with default Cells: cells in columns A and C give a row of three
                // whose middle cell is empty.
                if (row.size() <= col)
                    row.resize(col + 1);
                row[col] = std::move(cell);
                return true;
            });
            // Trailing cells that are empty or whitespace-only are removed, and a row left with
            // nothing is skipped.
            while (!row.empty() && util::trim(row.back().text).empty())
                row.pop_back();
            if (row.empty())
                return true;
            bool blank
                = std::all_of(row.begin(), row.end(), [](const Cell& cell) { return util::trim(cell.text).empty(); });
            if (!blank) {
                // width records the widest kept row, so every row can be padded to it afterwards.
                width = std::max(width, row.size());
                sheet.push_back(std::move(row));
            }
            return true;
        });
        // A sheet with more than XLSX_MAX_ROWS rows is refused outright rather than cut short.
        if (tooMany)
            return unreadable;
        // Pads every row to the same width, so the result is rectangular.
        for (auto& row : sheet)
            row.resize(width);
        return sheet;
    }
    // Reached when no candidate could be read or none held sheetData.
    return unreadable;
}

ReadResult<Sheet> readPriceList(std::string_view bytes)
{
    // The size limit is checked before any parsing on either path.
    if (bytes.size() > MAX_IMPORT_BYTES)
        return tl::unexpected(ReadFailure::TooLarge);
    Sheet sheet;
    if (looksLikeZip(bytes)) {
        auto read = parseXlsxRows(bytes);
        if (!read)
            return read;
        sheet = std::move(*read);
    } else {
        sheet = sheetFromRows(importParseCSV(decodeText(bytes)));
    }
    // Both paths report a sheet without rows as Empty rather than returning it.
    if (sheet.empty())
        return tl::unexpected(ReadFailure::Empty);
    return sheet;
}

}
