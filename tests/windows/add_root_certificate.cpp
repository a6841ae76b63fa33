// add-root-certificate.exe CA.pem: puts one PEM certificate into the machine's root store, where
// WinINet looks for the authorities it trusts. Used only to prepare the tests' Wine prefix.
#include <windows.h>
// windows.h first: wincrypt.h needs its types.
#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: add-root-certificate CA.pem\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream pem;
  pem << in.rdbuf();
  const std::string text = pem.str();
  DWORD size = 0;
  if (!in || !CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()),
                                   CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
    std::fprintf(stderr, "add-root-certificate: %s is not a PEM certificate\n", argv[1]);
    return 1;
  }
  std::vector<BYTE> der(size);
  CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64HEADER,
                       der.data(), &size, nullptr, nullptr);
  if (!CertAddEncodedCertificateToSystemStoreA("ROOT", der.data(), size)) {
    std::fprintf(stderr, "add-root-certificate: the root store refused it (error %lu)\n",
                 GetLastError());
    return 1;
  }
  return 0;
}
