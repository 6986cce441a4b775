// Sizes of files and package entries read from their headers, without loading them.
#include <cstring>
#include <string>

#include "kernel/qkNameHash.h"
#include "kernel/services/qkFileSystem.h"
#include "kernel/services/qkLog.h"
#include "kernel/services/qkPackage.h"

// With a container, out1 and out2 come from the container's own header, not from the entry. The
// answer is the unpacked size of the entry found by the CRC-32 of name, or 0 when there is no such
// entry. Without a container, the file on disk is measured instead.
uint32_t qkGetFileInfo(const QkPackage* container, const char* name, uint32_t flags, uint32_t* out1,
                       uint32_t* out2)
{
    if (!name)
        return 0;
    if (!container)
        return qkGetFileInfoFromDisk(name, flags, out1, out2);
    if (out1)
        *out1 = qkPackageHeaderWord(container, QK_PAKH_INFO1);
    if (out2)
        *out2 = qkPackageHeaderWord(container, QK_PAKH_INFO2);
    int index = qkFindPackageEntry(container, qkStrCrc32(name));
    QkPakEntry e;
    return (index >= 0 && qkPackageEntry(container, uint32_t(index), &e)) ? e.unpackedSize : 0;
}

// Answers the file's length, capped at 0xFFFFFFFF, or 0 when the file cannot be opened. Flag bit 1
// opens the name as a user name through the data folders; otherwise the name is taken relative to
// the base path.
uint32_t qkGetFileInfoFromDisk(const char* name, uint32_t flags, uint32_t* out1, uint32_t* out2)
{
    if (out1)
        *out1 = 0;
    if (out2)
        *out2 = 0;
    FILE* f = nullptr;
    if (flags & 1)
    {
        int rc = qkOpenFile(name, &f, nullptr, 0, QK_OPENF_USER_NAME);
        if (rc == 2)
            return 0x7FFFFFFF;
    }
    else
        f = qkFileOpen(name, "rb");
    if (!f)
        return 0;
    uint64_t length = 0;
    if (fseeko(f, 0, SEEK_END) == 0)
        length = uint64_t(ftello(f));
    uint32_t size = length > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(length);
    // Any name containing ".pc" but not "envvars" counts as a package. Its header is checked: a
    // bad header gives 0, and a valid nonzero load size no larger than the file replaces the
    // length.
    bool isPackage = std::strstr(name, ".pc") && !std::strstr(name, "envvars");
    uint8_t header[QK_PAK_HEADER_SIZE];
    if (isPackage)
    {
        QkPakLayout layout;
        if (fseeko(f, 0, SEEK_SET) != 0 || std::fread(header, 1, sizeof header, f) != sizeof header ||
            !qkPakCheckHeader(header, sizeof header, &layout))
            size = 0;
        else
        {
            if (layout.loadSize && layout.loadSize <= length)
                size = uint32_t(layout.loadSize);
            // out1 and out2 stay 0 unless the header checks out.
            if (out1)
                *out1 = qkLoadU32(header + QK_PAKH_INFO1);
            if (out2)
                *out2 = qkLoadU32(header + QK_PAKH_INFO2);
        }
    }
    std::fclose(f);
    return size;
}

uint32_t qkGetPlatformFileInfo(const QkPackage* container, const char* name, uint32_t flags, uint32_t* out1,
                               uint32_t* out2)
{
    if (!name)
        return 0;
    std::string file = std::string(name) + ".pc";
    return qkGetFileInfo(container, file.c_str(), flags, out1, out2);
}
