// The demo generator (see vdemo.h) and its writers (vdemowriter.h); the
// objects, images and textures it writes come from vdemoparts.h.
#include "vdemo.h"

#include "dos.h"
#include "vdemoparts.h"
#include "vdemowriter.h"
#include "vfontmaker.h"

// Builds an uncompressed true-colour TGA in memory. Pixels are 0xAARRGGBB, top row first, and the
// vector must hold at least width * height of them; each side must fit the header's 16 bits.
std::string VTgaBytes(int width, int height, const std::vector<uint32_t>& pixels, bool alpha)
{
    // Header bytes left at zero mean no image ID, no colour map and an origin at 0, 0.
    std::string s(18, '\0');
    s[2] = 2;
    // Sizes are stored low byte first: a width of 300 (0x012C) becomes 0x2C, 0x01.
    s[12] = (char)(width & 0xFF);
    s[13] = (char)(width >> 8);
    s[14] = (char)(height & 0xFF);
    s[15] = (char)(height >> 8);
    s[16] = (char)(alpha ? 32 : 24);
    // The low bits of this byte count the alpha bits per pixel. The origin bit stays clear, which
    // puts the first stored row at the bottom, so the loop below has to start with the last row.
    s[17] = (char)(alpha ? 8 : 0);
    for (int y = height - 1; y >= 0; --y)
        for (int x = 0; x < width; ++x) {
            uint32_t p = pixels[(size_t)y * width + x];
            // TGA stores blue, green, red, then alpha: 0xFF204060 is written as 60 40 20 FF.
            s += (char)(p & 0xFF);
            s += (char)((p >> 8) & 0xFF);
            s += (char)((p >> 16) & 0xFF);
            if (alpha)
                s += (char)(p >> 24);
        }
    return s;
}

// Expects bare '\n' line ends, since a '\r' already in the text is kept and another is added:
// "a\nb" grows from three bytes to four.
std::string VCrlf(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// Names are kept with backslashes throughout and converted only when handed to the system; on
// Windows the path comes back unchanged.
std::string VNativePath(std::string path)
{
#ifndef _WIN32
    for (char& c : path)
        if (c == '\\')
            c = '/';
#endif
    return path;
}

// Returns false if the file can't be created or fewer bytes are written than given. A short write
// still closes the file and leaves it on disk.
bool VWriteFile(const std::string& path, const std::string& bytes)
{
    DOsFile* f = OsCreateWrite(VNativePath(path).c_str());
    if (!f)
        return false;
    bool ok = OsWrite(f, bytes.data(), (uint32_t)bytes.size()) == bytes.size();
    OsClose(f);
    return ok;
}


namespace {

// EFX and PARTICLES below use these names with a leading #, so renaming one here means changing it
// there too.
const char* const CONSTS =
    "// Named constants of the demo: scripts write them as #NAME.\n"
    "DEMO_FLAME_SIZE 2.5\n"
    "DEMO_SPARK_LIFE 0.6\n"
    "DEMO_SPARK_SPEED 12\n"
    "end\n";

const char* const RENDERING =
    "// How the demo renders.\n"
    "RENDERING\n"
    "  FOV 60 60 60\n"
    "  ShotFormat bmp\n"
    "RENDERING\n";

const char* const SOUND =
    "// Sound tables of the demo (the viewer plays none of them).\n"
    "SOUNDSYSTEM\n"
    "  MusicFade 2\n"
    "SOUNDSYSTEM\n"
    "SOUNDGROUPS\n"
    "  1 8\n"
    "SOUNDGROUPS\n"
    "SOUNDS\n"
    "  1 1 l \"sounds\\engine.wav\"\n"
    "END\n";

// The flare textures: 11 beam, 12 flame, 13 cloud snake; animated sprite 1
// is the first explosion.
const char* const EFX =
    "// Effects of the demo.\n"
    "// 200: a ship's engine flame; surface flames fade from ColorB to Color\n"
    "// with the thrust, point flames burn a flame strip, and emitters leave\n"
    "// a snake trail.\n"
    "EFX 200\n"
    "  FLARE Type 1 Size #DEMO_FLAME_SIZE Color 1 0.75 0.45 ColorB 0.15 0.2 0.4 FLARE\n"
    "  STRIP Texture 12 Length 6 Radius 1.1 Color 1 0.7 0.4 Additive STRIP\n"
    "  SNAKE Texture 13 Speed 25 SRadius 0.5 ERadius 3 Period 0.05 Color 0.5 0.6 1 Additive\n"
    "    NodeAtt 0.05 NodeSus 0.1 NodeDec 0.8 SNAKE\n"
    "  Particle \"demo_flame\" 1\n"
    "EFX\n"
    "// 210: a boat's engine flame.\n"
    "EFX 210\n"
    "  FLARE Type 1 Size 1.2 Color 1 0.7 0.4 ColorB 0.1 0.15 0.3 FLARE\n"
    "  STRIP Texture 12 Length 3 Radius 0.5 Color 1 0.7 0.4 Additive STRIP\n"
    "EFX\n"
    "// 195: a cannon's muzzle while the cannons fire.\n"
    "EFX 195\n"
    "  FLARE Type 1 Size 1.5 Color 1 0.8 0.5 FLARE\n"
    "  STRIP Texture 11 Length 40 Radius 0.3 Color 1 0.8 0.5 Additive STRIP\n"
    "EFX\n"
    "// 1: a hit (Space on a ship): a flash, a fireball and sparks.\n"
    "EFX 1\n"
    "  FLARE Type 2 Size 6 Color 1 0.6 0.3 Attack 0.05 Sustain 0.1 Decay 0.6 FLARE\n"
    "  ANI Index 1 1 Size 8 Speed 1.2 ANI\n"
    "  SPARK Count 16 Heat 1 MinSpeed 10 MaxSpeed 30 SPARK\n"
    "EFX\n"
    "// 2: a burst of particle sparks with a hit.\n"
    "EFX 2\n"
    "  Particle \"demo_sparks\" 0.5\n"
    "  Link 1\n"
    "EFX\n";

// EFX 200 and EFX 2 refer to "demo_flame" and "demo_sparks" by name, and "demo_sparks" emits
// "demo_spark". DEMO_SPARK_LIFE sets both the duration and the lerp interval, so a spark reaches
// its smallest size just as it ends.
const char* const PARTICLES =
    "// Particle systems of the demo: glowing sparks and the flame's embers,\n"
    "// both drawn as flares that shrink over their life.\n"
    "PARTICLE \"demo_spark\" duration #DEMO_SPARK_LIFE\n"
    "  FLARE type 2 size 0.8 { intv 0, #DEMO_SPARK_LIFE lerp 0.8, 0.1 } color <1, 0.7, 0.3> END\n"
    "END\n"
    "PARTICLE \"demo_flame\" duration 0.4\n"
    "  FLARE type 1 size 1.5 { intv 0, 0.4 lerp 1.5, 0.2 } color <1, 0.6, 0.3> END\n"
    "END\n"
    "PARTICLE \"demo_sparks\" duration 1\n"
    "  EMITTER sphere 1 maxcount [20, 30] period 0.05 velocity #DEMO_SPARK_SPEED EMIT \"demo_spark\" END\n"
    "END\n";

// Creates every folder on the way to `file` (a path below `root`).
void MakeFolders(const std::string& root, const std::string& file)
{
    // Parents come before children: "universe\engine\efx.ini" makes "universe", then
    // "universe\engine". The part after the last backslash is the file and gets no folder. Results
    // are ignored because files share folders; a folder that is really absent shows up when the
    // file is written.
    for (size_t at = file.find('\\'); at != std::string::npos; at = file.find('\\', at + 1))
        OsCreateFolder(VNativePath(root + file.substr(0, at)).c_str());
}

} // namespace

// Stops at the first failure and leaves what was already written in place. `error` may be null and
// is set only on failure.
bool MakeDemo(const std::string& root, const std::string& fontFolder, std::string* error)
{
    auto fail = [&](const std::string& what) {
        if (error)
            *error = what;
        return false;
    };
    std::string r = root;
    // From here on `r` is either empty, meaning the current folder, or ends in a separator, so
    // names can simply be appended.
    if (!r.empty() && r.back() != '\\' && r.back() != '/')
        r += '\\';
    {
        // MakeFolders creates only what lies below the root, so the root itself is made first,
        // without its trailing separator. A root of just "/" leaves nothing to create.
        std::string top = r;
        if (!top.empty())
            top.pop_back();
        if (!top.empty())
            OsCreateFolder(VNativePath(top).c_str());
    }
    std::vector<VDemoFile> files = {
        {"universe\\consts.ini", VCrlf(CONSTS)},
        {"universe\\engine\\rendering.ini", VCrlf(RENDERING)},
        {"universe\\engine\\sound.ini", VCrlf(SOUND)},
        {"universe\\engine\\efx.ini", VCrlf(EFX)},
        {"universe\\engine\\particles\\demo.prt", VCrlf(PARTICLES)},
    };
    for (VDemoFile& f : DemoLightWaveFiles())
        files.push_back(std::move(f));
    for (const VDemoFile& f : files) {
        MakeFolders(r, f.Name);
        if (!VWriteFile(r + f.Name, f.Bytes))
            return fail("cannot write " + f.Name);
    }
    for (const VDemoPicture& p : DemoImages()) {
        MakeFolders(r, p.Name);
        // Picture names carry no extension: it is added here, while VWriteTexture below gets the
        // bare name.
        if (!VWriteFile(r + p.Name + ".tga", VTgaBytes(p.Width, p.Height, p.Pixels, p.Alpha)))
            return fail("cannot write " + p.Name + ".tga");
    }
    for (const VDemoPicture& p : DemoTextures()) {
        MakeFolders(r, p.Name);
        if (!VWriteTexture(r + p.Name, p))
            return fail("cannot make " + p.Name + ".tex");
    }

    std::string fonts = fontFolder;
    if (!fonts.empty() && fonts.back() != '/' && fonts.back() != '\\')
        fonts += '/';
    struct Font {
        const char* ttf;
        const char* tex;
        int height;
    } faces[] = {{"DejaVuSansMono.ttf", "fonts\\ocr.tex", 24}, {"DejaVuSans.ttf", "fonts\\earth.tex", 32}};
    for (const Font& f : faces) {
        MakeFolders(r, f.tex);
        // Fresh options for each face, so everything but the height keeps its default.
        VFontMakerOptions options;
        options.PixelHeight = f.height;
        // Stays null unless MakeFontFile sets it, hence the "?" fallback in the error text.
        const char* message = nullptr;
        if (!MakeFontFile((fonts + f.ttf).c_str(), VNativePath(r + f.tex).c_str(), options, &message))
            return fail(std::string("cannot make ") + f.tex + ": " + (message ? message : "?"));
    }
    return true;
}
