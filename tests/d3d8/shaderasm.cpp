// The assembler oracle of the Direct3D 8 shader tests, a program of its own
// because the Direct3D 8 test programs must not touch Direct3D 9 or D3DX 9:
//
//   hs_shaderasm SOURCE OUTPUT
//
// assembles the shader source in SOURCE with D3DX 9 and writes its token
// stream to OUTPUT without comment blocks and without declaration
// instructions (a Direct3D 8 program binds its inputs by the declaration it
// is created with).  Exit code 0 on success, 1 with the assembler's message
// on stderr otherwise.
#include <d3dx9.h>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: hs_shaderasm SOURCE OUTPUT\n");
        return 1;
    }
    FILE* in = fopen(argv[1], "rb");
    if (!in) {
        fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    std::string source;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, in)) > 0)
        source.append(buffer, n);
    fclose(in);

    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    HRESULT hr = D3DXAssembleShader(source.c_str(), (UINT)source.size(), nullptr, nullptr,
                                    D3DXSHADER_SKIPVALIDATION, &code, &errors);
    if (FAILED(hr)) {
        fprintf(stderr, "%s\n", errors ? (const char*)errors->GetBufferPointer() : "assembly failed");
        return 1;
    }
    const DWORD* t = (const DWORD*)code->GetBufferPointer();
    size_t count = code->GetBufferSize() / 4;
    std::vector<DWORD> out;
    for (size_t i = 0; i < count; ++i) {
        DWORD op = t[i] & 0xFFFF;
        if (i > 0 && op == 0xFFFE) {  // comment: its length is in bits 16-30
            i += (t[i] >> 16) & 0x7FFF;
            continue;
        }
        if (i > 0 && op == 31) {  // dcl: the usage token and the register
            i += 2;
            continue;
        }
        out.push_back(t[i]);
    }
    code->Release();
    FILE* o = fopen(argv[2], "wb");
    if (!o || fwrite(out.data(), 4, out.size(), o) != out.size()) {
        fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    fclose(o);
    return 0;
}
