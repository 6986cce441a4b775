// The module's registration and LuaScript records loaded from packages, damaged ones included.
#include "kernel/qkNameHash.h"
#include "kernel/services/qkPackage.h"
#include "kernel/services/qkResourceTable.h"
#include "registry/ActionRegistry.h"
#include "scripting/lua/LuaModule.h"
#include "scripting/lua/LuaScriptRecord.h"
#include "support/LoadedPackage.h"
#include "support/PackageBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Builds a LuaScript entry: a zeroed header of kLuaScriptRecordBytes with the type at byte 6, then
// the name and the text, each with a zero after it. The header's name offset, text offset and
// length are then patched in, as offsets from the start of the entry. A textAt of 0 and a length
// of ~0u mean the real place and size; other values let a case point outside.
std::vector<uint8_t> ScriptRecord(const std::string& text, const char* name, uint32_t textAt = 0,
                                  uint32_t length = ~0u)
{
    std::vector<uint8_t> bytes(kLuaScriptRecordBytes, 0);
    bytes[6] = kLuaScriptType;
    uint32_t nameAt = 0;
    // Without a name, the name offset stays 0.
    if (name)
    {
        nameAt = uint32_t(bytes.size());
        // The <= bound copies the name's terminating zero too.
        for (const char* c = name; c <= name + std::strlen(name); ++c)
            bytes.push_back(uint8_t(*c));
    }
    uint32_t at = uint32_t(bytes.size());
    for (char c : text)
        bytes.push_back(uint8_t(c));
    bytes.push_back(0);
    PackageBuilder::PatchU32(bytes, kLuaScriptNameAt, nameAt);
    PackageBuilder::PatchU32(bytes, kLuaScriptTextAt, textAt ? textAt : at);
    // The length counts the terminator; for example, a 24-character text gives 25.
    PackageBuilder::PatchU32(bytes, kLuaScriptLengthAt, length != ~0u ? length : uint32_t(text.size() + 1));
    return bytes;
}

class LuaModuleTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        qkClearResources();
        InitActionRegistries();
        RegisterLuaModule();
    }
    // Each loaded script and the names dictionary is released and its image freed while the
    // package objects still exist; only then are the packages cleared and the handlers removed.
    void TearDown() override
    {
        for (uint32_t hash : held)
            if (QkResourceRecord* r = qkFindResource(hash, kLuaScriptType, 0))
            {
                qkReleaseResource(r);
                qkReleaseResourceImage(r);
            }
        if (QkResourceRecord* names = qkFindResource(qkNameHash("names"), QK_RES_DICTIONARY, 0))
        {
            qkReleaseResource(names);
            qkReleaseResourceImage(names);
        }
        packages.clear();
        UnregisterLuaModuleHandlers();
        ShutdownActionRegistries();
        qkClearResources();
    }
    // Builds one package holding an optional DICT of names and a LUAS entry per record, notes each
    // hash for TearDown, then loads it and processes it with "PAKLOADED", where the handler for
    // kLuaScriptType takes each record.
    void Load(const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& entries,
              const std::vector<std::pair<uint32_t, std::string>>& names = {})
    {
        PackageBuilder builder(16);
        if (!names.empty())
            builder.Add(qkNameHash("names"), "DICT", PackageBuilder::Dictionary(names));
        for (const auto& [hash, bytes] : entries)
        {
            builder.Add(hash, "LUAS", bytes);
            held.push_back(hash);
        }
        packages.push_back(LoadPackageFromBytes(builder.Build(), "scripts.pc"));
        ASSERT_EQ(packages.back()->status, QK_PAK_OK);
        qkProcessPackage(packages.back()->package, "PAKLOADED");
    }
    std::vector<uint32_t> held;
    std::vector<std::unique_ptr<LoadedPackage>> packages;
};
} // namespace

TEST_F(LuaModuleTest, TablesUnderTheModuleGroup)
{
    EXPECT_NE(FindAction(qkNameHash("faLuaFunction"), kLuaModuleGroup), nullptr);
    EXPECT_NE(FindAction(qkNameHash("faRegisterEventResponseLua"), kLuaModuleGroup), nullptr);
    // faTriggerEvent is not found under the Lua module's group.
    EXPECT_EQ(FindAction(qkNameHash("faTriggerEvent"), kLuaModuleGroup), nullptr);
    EXPECT_EQ(qkGetResourceLoadHandler(kLuaScriptType), &LoadLuaScript);
}

TEST_F(LuaModuleTest, RecordsGiveTheirTextAndRefuseWhatLiesOutside)
{
    const std::string door = "function Door:Init() end";
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        bool loads;
    };
    // A name offset of 4000 lies past the entry, while an offset of 8 falls inside the header.
    std::vector<uint8_t> nameOutside = ScriptRecord(door, "Door");
    PackageBuilder::PatchU32(nameOutside, kLuaScriptNameAt, 4000);
    std::vector<uint8_t> nameInRecord = ScriptRecord(door, "Door");
    PackageBuilder::PatchU32(nameInRecord, kLuaScriptNameAt, 8);
    // Only a header followed by "ab" with no zero; the name offset points at those bytes and the
    // text offset is 0.
    std::vector<uint8_t> unterminated = ScriptRecord("", nullptr);
    unterminated.resize(kLuaScriptRecordBytes);
    unterminated.insert(unterminated.end(), {'a', 'b'});
    PackageBuilder::PatchU32(unterminated, kLuaScriptNameAt, kLuaScriptRecordBytes);
    PackageBuilder::PatchU32(unterminated, kLuaScriptTextAt, 0);
    // Only the first two should load. The others have a text or name that runs past the entry or
    // over the header, a name with no terminator, an offset of 0x7FFFFFF0 that is near the 32-bit
    // limit, or an entry of 40 bytes that is called short.
    const Case cases[] = {
        {"named", ScriptRecord(door, "Door"), true},
        {"nameless", ScriptRecord(door, nullptr), true},
        {"text past the entry", ScriptRecord(door, "Door", 0, 4000), false},
        {"text offset past the entry", ScriptRecord(door, "Door", 0x7FFFFFF0, 1), false},
        {"text over the record", ScriptRecord(door, "Door", 40, 4), false},
        {"name past the entry", nameOutside, false},
        {"name over the record", nameInRecord, false},
        {"name without terminator", unterminated, false},
        {"short record", std::vector<uint8_t>(40, 0), false},
    };
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> entries;
    for (size_t i = 0; i < std::size(cases); ++i)
        entries.push_back({qkNameHash(cases[i].what), cases[i].bytes});
    testing::internal::CaptureStderr();
    // The dictionary supplies the name for the record hashed from "nameless".
    Load(entries, {{qkNameHash("nameless"), "Nameless"}});
    std::string log = testing::internal::GetCapturedStderr();
    for (const Case& c : cases)
    {
        QkResourceRecord* record = qkFindResource(qkNameHash(c.what), kLuaScriptType, 0);
        EXPECT_EQ(record != nullptr, c.loads) << c.what;
    }
    // At least one refused record is logged to stderr.
    EXPECT_NE(log.find("LoadLuaScript: ERROR"), std::string::npos);

    QkResourceRecord* named = qkFindResource(qkNameHash("named"), kLuaScriptType, 0);
    ASSERT_NE(named, nullptr);
    uint32_t length = 0;
    const char* text = LuaScriptText(named, &length);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(length, door.size() + 1); // the terminator counted
    EXPECT_EQ(std::string(text), door);
    EXPECT_STREQ(LuaScriptName(named), "Door");
    // A record with no name of its own takes the one the package's names dictionary gives for its
    // hash.
    EXPECT_STREQ(LuaScriptName(qkFindResource(qkNameHash("nameless"), kLuaScriptType, 0)), "Nameless");
}
