#!/usr/bin/env python3
# Writes StubD3D9.h from platform/include/d3d9.h: every method of the listed
# interfaces answers "not implemented". Run again when d3d9.h changes:
#   python3 tests/d3dx9/stubgen.py tests/d3dx9/StubD3D9.h
import os, re, sys
root = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..')
src = open(os.path.join(root, 'platform', 'include', 'd3d9.h')).read()
structs={}
for m in re.finditer(r'struct (\w+) : public (\w+) \{(.*?)\n\};', src, re.S):
    name,base,body=m.groups()
    meths=[]
    for mm in re.finditer(r'virtual (.*?) STDMETHODCALLTYPE (\w+)\((.*?)\)\s*=\s*0;', body, re.S):
        ret,mn,params=mm.groups()
        params=' '.join(params.split())
        meths.append((ret.strip(),mn,params))
    structs[name]=(base,meths)
want=['IDirect3D9','IDirect3DDevice9','IDirect3DTexture9','IDirect3DCubeTexture9','IDirect3DSurface9']
out=['// Generated from d3d9.h: every method of the interfaces below answers',
     '// "not implemented", so a test double overrides only what it serves.',
     '#pragma once','#include "d3d9.h"','','namespace d3dxtest {','']
def chain(n):
    res=[]
    while n in structs:
        res.append(n); n=structs[n][0]
    return res
for w in want:
    out.append('struct Stub%s : public %s {' % (w[1:], w))
    seen=set()
    for n in reversed(chain(w)):
        for ret,mn,params in structs[n][1]:
            if mn in seen and n!=w: pass
            key=(mn,params)
            if key in seen: continue
            seen.add(key)
            pnames=[]
            body = 'return E_NOTIMPL;' if ret=='HRESULT' else ('' if ret=='void' else 'return {};')
            # unnamed parameters to avoid unused warnings
            ps=[]
            for p in [x.strip() for x in params.split(',')] if params else []:
                p=re.sub(r'\s*\w+$','',p) if re.search(r'[\w\*&]\s+\w+$',p) else p
                ps.append(p)
            out.append('  %s STDMETHODCALLTYPE %s(%s) override { %s }' % (ret,mn,', '.join(ps),body))
    out.append('};')
    out.append('')
out.append('}  // namespace d3dxtest')
open(sys.argv[1],'w').write('\n'.join(out)+'\n')
