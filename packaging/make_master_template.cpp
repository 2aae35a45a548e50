// Writes the blank master template that a new template on the settings
// dialog's "Templates" page starts from: the smallest document package a
// word processor opens as an empty document (content types, the package
// relationship to the main part, and a main part with one empty paragraph).
//
//   telvanto-make-master OUTPUT
#include <zip.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Content types: the defaults map "rels" and "xml" parts, and an override gives the main part its
// word-processing document type.
const char kContentTypes[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" "
    "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/"
    "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "</Types>";

// The package relationship "rId1" names word/document.xml as the office document.
const char kPackageRels[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"word/document.xml\"/>"
    "</Relationships>";

// The main part: a body holding one empty paragraph.
const char kDocument[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
    "<w:body><w:p/></w:body></w:document>";

// Adds `text` as the entry `name`, replacing any entry of that name. The buffer is not copied or
// freed by libzip (last argument 0), so it must stay valid until zip_close; the static arrays do.
// Only a successful zip_file_add takes over the source, so on failure it is freed here.
bool Add(zip_t* archive, const char* name, const char* text) {
    zip_source_t* source = zip_source_buffer(archive, text, std::strlen(text), 0);
    if (!source) return false;
    if (zip_file_add(archive, name, source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
        zip_source_free(source);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: telvanto-make-master OUTPUT\n", stderr);
        return 2;
    }
    const std::string out = argv[1];
    int error = 0;
    // ZIP_TRUNCATE empties an existing file of that name, so the output is always written from
    // scratch.
    zip_t* archive = zip_open(out.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) {
        std::fprintf(stderr, "telvanto-make-master: cannot create %s\n", out.c_str());
        return 1;
    }
    // The && chain stops at the first entry that cannot be added.
    const bool added = Add(archive, "[Content_Types].xml", kContentTypes) &&
                       Add(archive, "_rels/.rels", kPackageRels) &&
                       Add(archive, "word/document.xml", kDocument);
    if (!added) {
        // zip_discard drops the archive without writing it, so nothing half-built is written out.
        zip_discard(archive);
        std::fprintf(stderr, "telvanto-make-master: cannot write %s\n", out.c_str());
        return 1;
    }
    // The file is written only by zip_close. When that fails the archive handle is still open, so
    // its error text is read first and the handle is then freed with zip_discard.
    if (zip_close(archive) != 0) {
        std::fprintf(stderr, "telvanto-make-master: %s\n", zip_strerror(archive));
        zip_discard(archive);
        return 1;
    }
    return 0;
}
