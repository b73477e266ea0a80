// SPDX-License-Identifier: GPL-3.0-or-later
// A look at a plug-in file before the loader maps it. The loader reads the ELF header and
// the program headers with read(), which fails cleanly on a short file, but then maps the
// segments and touches them in memory: a page of the mapping that lies past the end of the
// file raises SIGBUS inside dlopen, with the loader's lock held, so it cannot be recovered
// from. Every byte a header points to must therefore be inside the file. Only pread() is
// used here, so a short or changing file cannot fault this check itself.
#include "plugins/pluginhost.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace lumivo {
namespace {

#if defined(__LP64__)
using TEhdr = Elf64_Ehdr;
using TPhdr = Elf64_Phdr;
using TShdr = Elf64_Shdr;
constexpr unsigned char OwnClass = ELFCLASS64;
#else
using TEhdr = Elf32_Ehdr;
using TPhdr = Elf32_Phdr;
using TShdr = Elf32_Shdr;
constexpr unsigned char OwnClass = ELFCLASS32;
#endif

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char OwnData = ELFDATA2LSB;
#else
constexpr unsigned char OwnData = ELFDATA2MSB;
#endif

class TFile {
public:
    explicit TFile(const std::string& path)
        : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
    }
    ~TFile()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    TFile(const TFile&) = delete;
    TFile& operator=(const TFile&) = delete;
    int Fd() const { return fd_; }

    // Reads exactly size bytes at offset; false on a short read or an error.
    bool ReadAt(void* buffer, std::size_t size, uint64_t offset) const
    {
        auto* out = static_cast<char*>(buffer);
        while (size > 0) {
            const ssize_t n = pread(fd_, out, size, static_cast<off_t>(offset));
            if (n <= 0)
                return false;
            out += n;
            size -= static_cast<std::size_t>(n);
            offset += static_cast<uint64_t>(n);
        }
        return true;
    }

private:
    int fd_;
};

// The end of [offset, offset + size), or UINT64_MAX when it does not fit in 64 bits.
uint64_t EndOf(uint64_t offset, uint64_t size)
{
    return size > UINT64_MAX - offset ? UINT64_MAX : offset + size;
}

std::string Short(uint64_t needed, uint64_t size)
{
    return "die Datei ist unvollständig oder beschädigt (ihre ELF-Köpfe verweisen bis Byte " + std::to_string(needed) +
           ", sie ist aber nur " + std::to_string(size) + " Bytes lang)";
}

}  // namespace

std::string PluginFileProblem(const std::string& path)
{
    TFile file(path);
    if (file.Fd() < 0)
        return {};  // dlopen reports it in its own words
    struct stat info;
    if (fstat(file.Fd(), &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    const auto size = static_cast<uint64_t>(info.st_size);

    unsigned char ident[EI_NIDENT];
    if (!file.ReadAt(ident, sizeof ident, 0) || std::memcmp(ident, ELFMAG, SELFMAG) != 0 ||
        ident[EI_CLASS] != OwnClass || ident[EI_DATA] != OwnData)
        return {};  // not for this machine: the loader refuses it from the header it reads

    TEhdr header;
    if (!file.ReadAt(&header, sizeof header, 0))
        return Short(sizeof header, size);
    if (header.e_phnum == 0 || header.e_phentsize != sizeof(TPhdr))
        return "die Datei ist beschädigt (ihre ELF-Programmköpfe fehlen oder haben eine falsche Größe)";
    const uint64_t phEnd = EndOf(header.e_phoff, uint64_t(header.e_phnum) * sizeof(TPhdr));
    if (phEnd > size)
        return Short(phEnd, size);

    for (unsigned i = 0; i < header.e_phnum; ++i) {
        TPhdr ph;
        if (!file.ReadAt(&ph, sizeof ph, header.e_phoff + uint64_t(i) * sizeof ph))
            return Short(phEnd, size);
        if (ph.p_filesz == 0)
            continue;
        const uint64_t end = EndOf(ph.p_offset, ph.p_filesz);
        if (end > size)
            return Short(end, size);
    }

    // The loader does not need the section headers, but they stand at the very end of a
    // library as the linker writes it: when they are cut off, so is whatever came before
    // them, and such a file is not the plug-in its author built.
    if (header.e_shoff != 0 && header.e_shnum != 0) {
        if (header.e_shentsize != sizeof(TShdr))
            return "die Datei ist beschädigt (ihre ELF-Abschnittsköpfe haben eine falsche Größe)";
        const uint64_t shEnd = EndOf(header.e_shoff, uint64_t(header.e_shnum) * sizeof(TShdr));
        if (shEnd > size)
            return Short(shEnd, size);
    }
    return {};
}

}  // namespace lumivo
