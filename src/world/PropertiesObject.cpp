// User-property objects read through the token stream, bounded by the description's bytes.
#include "world/PropertiesObject.h"

#include "kernel/services/qkLog.h"
#include "world/CFEntityClass.h"
#include "world/EntityClassRecord.h"
#include "world/TokenStream.h"

bool OpenPropertiesStream(TokenStream* stream, const uint8_t* description, uint32_t size)
{
    // Both header integers are read before the single failure check, so a description too short
    // for either one is refused.
    stream->Open(description, size, TOKEN_BINARY);
    const int32_t version = stream->ReadInt();
    const int32_t layout = stream->ReadInt();
    if (stream->Failed())
        return false;
    stream->version = int16_t(version);
    if (layout == 2)
        stream->flags |= TOKEN_COMPACT_LAYOUT;
    else
        stream->flags &= uint16_t(~TOKEN_COMPACT_LAYOUT);
    return true;
}

CFEntityClass* ReadPropertiesObject(const uint8_t* description, uint32_t size)
{
    TokenStream stream;
    if (!description || !OpenPropertiesStream(&stream, description, size))
    {
        qkLog("ReadPropertiesObject: description refused: no header\n");
        return nullptr;
    }
    CFEntityClass* object = ReadEntityClass(&stream, nullptr, true, false, nullptr);
    // An object built from a stream that failed or ended with loadState 2 is dropped, and Release
    // gives back the reference the read handed out.
    if (object && (stream.Failed() || stream.loadState == 2))
    {
        qkLog("ReadPropertiesObject: description refused: cut short\n");
        object->Release();
        return nullptr;
    }
    return object;
}

void ReleasePropertiesObject(void* object)
{
    // Takes an untyped pointer and ignores null.
    if (object)
        static_cast<CFEntityClass*>(object)->Release();
}
