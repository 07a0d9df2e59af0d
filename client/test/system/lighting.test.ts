// @vitest-environment node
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

describe('shadow receivers', () => {
  it('asks for the shadow map only while a marked receiver is shown in the scene', async () => {
    const { Group, Mesh, Scene } = await import('three');
    const { forgetShadowReceivers, markShadowReceiver, shadowReceiverShown, unmarkShadowReceiver } = await import('../../system/lighting');
    const scene = new Scene();
    expect(shadowReceiverShown(scene)).toBe(false);
    const root = new Group();
    const floor = new Mesh();
    root.add(floor);
    markShadowReceiver(floor);
    expect(floor.receiveShadow).toBe(true);
    expect(shadowReceiverShown(scene)).toBe(false); // not in the scene yet
    scene.add(root);
    expect(shadowReceiverShown(scene)).toBe(true);
    root.visible = false;
    expect(shadowReceiverShown(scene)).toBe(false);
    root.visible = true;
    root.removeFromParent();
    expect(shadowReceiverShown(scene)).toBe(false);
    scene.add(root);
    expect(shadowReceiverShown(scene)).toBe(true);
    unmarkShadowReceiver(floor);
    expect(shadowReceiverShown(scene)).toBe(false);
    markShadowReceiver(floor);
    forgetShadowReceivers();
    expect(shadowReceiverShown(scene)).toBe(false);
  });
});
