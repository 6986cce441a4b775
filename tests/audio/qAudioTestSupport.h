// Shared fixture for audio layer tests: the null sound device, a test millisecond clock, packages of
// samples loaded through the resource table, and stderr capture of the layer's log lines.
#pragma once

#include "audio/qAudio.h"
#include "kernel/qkByteOrder.h"
#include "kernel/services/qkPackage.h"
#include "kernel/services/qkResourceTable.h"
#include "platform/audio/plAudioNullDevice.h"
#include "support/LoadedPackage.h"
#include "support/PackageBuilder.h"
#include "writers/SampleImage.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace qatest
{
inline double g_ms = 1000.0;
inline double Clock()
{
    return g_ms;
}

inline void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    qkStoreU32(b.data() + at, v);
}
inline void PutU16(std::vector<uint8_t>& b, size_t at, uint16_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
inline void PutF32(std::vector<uint8_t>& b, size_t at, float v)
{
    qkStoreU32(b.data() + at, std::bit_cast<uint32_t>(v));
}

// Releases every record the package's fix-up made, as an unload does.
inline void ReleasePackageRecords(QkPackage* package)
{
    if (!package)
        return;
    for (uint32_t i = 0; i < package->entryCount; ++i)
        if (QkResourceRecord* r = package->slots[i])
        {
            package->slots[i] = nullptr;
            qkReleaseResource(r);
            qkReleaseResourceImage(r);
        }
}

class AudioTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        g_ms = 1000.0;
        qSetLegacyAudio(1);
        qSetAudioBackend(plAudioBackend::Null);
        qSetAudioClock(Clock);
        qSetMaxParts(128);
        qSetMaxSequences(128);
        qAudioInstallResourceHandlers();
    }

    void TearDown() override
    {
        for (auto& p : m_packages)
            ReleasePackageRecords(p->package);
        m_packages.clear();
        qShutdownAudio();
        qSetListenerMatrix(nullptr);
        qSetLegacyAudio(1);
        qSetAudioForEventPlayer(0);
        qSetAudioClock(nullptr);
        qSetAudioViewSource(nullptr);
        qSetAudioStartFlags(0);
        qSetAudioBackend(plAudioBackend::OpenAL);
        qSetAudioDeviceFactory(nullptr);
    }

    // Starts the layer on the null device; flags are the kernel start flags.
    void Start(uint32_t flags = 0)
    {
        qSetAudioStartFlags(flags);
        ASSERT_EQ(qInitAudio(), 1);
    }

    // The null device (null while the layer runs on another backend).
    static plAudioNullDevice* Device()
    {
        plAudioDevice* d = qGetAudioDevice();
        return d && d->Backend() == plAudioBackend::Null ? static_cast<plAudioNullDevice*>(d) : nullptr;
    }

    // Moves the test clock and every playing buffer's cursor.
    static void Tick(double ms)
    {
        g_ms += ms;
        if (Device())
            Device()->Advance(ms);
    }

    // Loads a package and runs its fix-up pass; the records are released at tear-down.
    QkPackage* Load(const PackageBuilder& builder, const char* name = "audio.pc")
    {
        auto loaded = LoadPackageFromBytes(builder.Build(), name);
        EXPECT_EQ(loaded->status, 0);
        QkPackage* p = loaded->package;
        if (p)
            qkProcessPackage(p, "audiotest");
        m_packages.push_back(std::move(loaded));
        return p;
    }

    SoundSample* LoadSample(std::vector<uint8_t> image, uint32_t hash = 0x5A3F0001)
    {
        PackageBuilder b;
        b.Add(hash, "SAMP", std::move(image));
        Load(b);
        return static_cast<SoundSample*>(qkFindResource(hash, QK_RES_SAMPLE, 0));
    }

    static const plAudioNullBuffer* VoiceBuffer(int voice)
    {
        return Device()->Buffer(qGetVoiceBuffer(voice));
    }

    std::vector<std::unique_ptr<LoadedPackage>> m_packages;
};

// Captures the layer's log lines (mirrored to stderr while no log file is open).
class LogCapture
{
  public:
    LogCapture() { testing::internal::CaptureStderr(); }
    std::string Text()
    {
        if (!m_done)
        {
            m_text = testing::internal::GetCapturedStderr();
            m_done = true;
        }
        return m_text;
    }
    ~LogCapture() { Text(); }

  private:
    bool m_done = false;
    std::string m_text;
};
} // namespace qatest
