import { describe, expect, it } from 'vitest';
import { MeshStandardMaterial, ShaderChunk, ShaderLib, type WebGLProgramParametersWithUniforms } from 'three';
import { rangeAttenuation, useRangeFalloff } from '../../system/lighting';

describe('range falloff of point lights', () => {
  it.each([
    [0, 2500, 1.8, 1],
    [1250, 2500, 1.8, Math.pow(0.5, 1.8)],
    [2500, 2500, 1.8, 0],
    [4000, 2500, 1.8, 0],
    [10, 0, 2, 1],
  ])('at %d of range %d with decay %d lets %f through', (d, range, decay, expected) => {
    expect(rangeAttenuation(d, range, decay)).toBeCloseTo(expected, 12);
  });

  it('puts the range curve into the material program, and one program serves every material', () => {
    const a = useRangeFalloff(new MeshStandardMaterial());
    const b = useRangeFalloff(new MeshStandardMaterial({ color: 0xff0000 }));
    const shader = { fragmentShader: ShaderLib.standard.fragmentShader, vertexShader: '', uniforms: {} } as unknown as WebGLProgramParametersWithUniforms;
    a.onBeforeCompile(shader, undefined as never);
    expect(ShaderChunk.lights_pars_begin).toContain('getDistanceAttenuation');
    expect(shader.fragmentShader).not.toContain('#include <lights_pars_begin>');
    expect(shader.fragmentShader).toContain('pow( saturate( 1.0 - lightDistance / cutoffDistance ), decayExponent )');
    expect(a.customProgramCacheKey()).toBe(b.customProgramCacheKey());
  });
});
