// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { MeshStandardMaterial, ShaderLib, type WebGLProgramParametersWithUniforms } from 'three';
import { SOFT_BAND, softLambert, softTerminatorChunk, useSoftTerminator } from '../../system/terminator';

describe('soft terminator', () => {
  it('finds the direct-light term in this three.js, so the ramp really reaches the planet program', () => {
    expect(softTerminatorChunk()).toContain('vxSoft * directLight.color');
    const material = useSoftTerminator(new MeshStandardMaterial());
    const shader = { fragmentShader: ShaderLib.standard.fragmentShader, vertexShader: '', uniforms: {} } as unknown as WebGLProgramParametersWithUniforms;
    material.onBeforeCompile(shader, undefined as never);
    expect(shader.fragmentShader).toContain('vxSoft');
    // the range falloff of point lights still applies
    expect(shader.fragmentShader).toContain('pow( saturate( 1.0 - lightDistance / cutoffDistance ), decayExponent )');
    expect(material.customProgramCacheKey()).not.toBe(new MeshStandardMaterial().customProgramCacheKey());
  });

  it('keeps the day side, darkens the night side, and joins them without a crease', () => {
    expect(softLambert(1)).toBe(1);
    expect(softLambert(0.5)).toBe(0.5);
    expect(softLambert(-0.5)).toBe(0);
    const h = 1e-6;
    for (const edge of [SOFT_BAND, -SOFT_BAND]) {
      // equal values and equal slopes on both sides of each joint
      expect(softLambert(edge - h)).toBeCloseTo(softLambert(edge + h), 5);
      const left = (softLambert(edge - h) - softLambert(edge - 2 * h)) / h;
      const right = (softLambert(edge + 2 * h) - softLambert(edge + h)) / h;
      expect(left).toBeCloseTo(right, 3);
    }
    // at the terminator itself the plain cosine gives nothing; the ramp lets some dusk through
    expect(softLambert(0)).toBeCloseTo(SOFT_BAND / 4, 12);
  });
});
