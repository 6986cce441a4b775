// The certificate pages: filling a certificate's name, date and result texts, and the history page's
// list box of the profile's certificates with its actions.
#pragma once

#include <cstdint>

class Sector;
struct ProfileCertificate;

// The widest name that shows unchanged on the certificate, in the certificate font's units.
constexpr float kCertificateNameWidth = 400.0f;

// The named nodes of the sector show the certificate: the name (fitting when it measures at most
// kCertificateNameWidth, then laid out again), the date as words and the result.
void FillCertificate(Sector* sector, const ProfileCertificate& certificate, const char* nameNode,
                     const char* dateNode, const char* resultNode);
// The named nodes show no certificate: their texts are emptied.
void ClearCertificate(Sector* sector, const char* nameNode, const char* dateNode, const char* resultNode);
// The width of the name in the certificate font; 0 when the font is not loaded.
float CertificateNameWidth(const char16_t* name);

// Puts the history actions' handlers on their records.
void RegisterHistoryScriptHandlers();
