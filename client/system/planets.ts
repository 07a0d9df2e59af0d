// The look of a planet: biome styles, sizes, pictures, and the seeded radius, tilt and picture
// choice. Everything here depends only on the planet record, so every client agrees.
import {
  AdditiveBlending,
  BackSide,
  Color,
  DoubleSide,
  Mesh,
  MeshBasicMaterial,
  MeshStandardMaterial,
  RingGeometry,
  SRGBColorSpace,
  SphereGeometry,
  Texture,
  ImageBitmapLoader,
  ImageLoader,
  Vector3,
  type BufferGeometry,
  type Material,
  type Scene,
} from 'three';
import type { Planet } from '../core/types';
import type { PlanetObject } from './context';
import { firstDraw, planetSeed } from '@vexmoor/rules/seeded';
import { useSoftTerminator } from './terminator';
import { RendererFacts, retireMaterial } from './renderer';

/** Map units of the game service × this = scene units. */
export const mapScale = 0.15;

export interface BiomeStyle {
  atmoColor: number;
  atmoAlpha: number;
  /** Glow colour of the surface, or null for none. */
  emissive: number | null;
}

export const biomeStyles: Readonly<Record<string, BiomeStyle>> = {
  terran: { atmoColor: 0x60aaff, atmoAlpha: 0.18, emissive: null },
  desert: { atmoColor: 0xffb060, atmoAlpha: 0.12, emissive: null },
  ice: { atmoColor: 0xcce8ff, atmoAlpha: 0.24, emissive: null },
  volcanic: { atmoColor: 0xff4400, atmoAlpha: 0.17, emissive: 0x250800 },
  ocean: { atmoColor: 0x38bdf8, atmoAlpha: 0.2, emissive: null },
  gas: { atmoColor: 0xc084fc, atmoAlpha: 0.15, emissive: null },
  barren: { atmoColor: 0x94a3b8, atmoAlpha: 0.06, emissive: null },
};

export const sizeBaseRadius: Readonly<Record<string, number>> = {
  tiny: 1.2,
  small: 1.6,
  medium: 2,
  large: 2.6,
  giant: 3.6,
};

export const planetTextures: Readonly<Record<string, readonly string[]>> = {
  ocean: ['/textures/planets/ocean_1.jpg'],
  desert: ['/textures/planets/desert_1.jpg', '/textures/planets/desert_2.jpg'],
  ice: ['/textures/planets/ice_1.jpg', '/textures/planets/ice_2.jpg', '/textures/planets/ice_3.jpg'],
  volcanic: ['/textures/planets/volcanic_1.jpg', '/textures/planets/volcanic_2.jpg'],
  gas: ['/textures/planets/gas_1.jpg', '/textures/planets/gas_2.jpg', '/textures/planets/gas_3.jpg'],
  barren: ['/textures/planets/barren_1.jpg', '/textures/planets/barren_2.jpg'],
};

/** Emissive intensity of a glowing biome in the system view. */
export const EMISSIVE_GLOW = 0.9;

function own<T>(table: Readonly<Record<string, T>>, key: unknown): T | undefined {
  return typeof key === 'string' && Object.prototype.hasOwnProperty.call(table, key) ? table[key] : undefined;
}

export function biomeStyle(biome: unknown): BiomeStyle {
  return own(biomeStyles, biome) ?? biomeStyles.barren;
}

/** Surface roughness in the system view: ice and ocean shine, the rest is matte. */
export function biomeRoughness(biome: unknown): number {
  if (biome === 'ice') return 0.15;
  if (biome === 'ocean') return 0.08;
  return 0.78;
}

export function biomeEmissiveIntensity(biome: unknown): number {
  return biomeStyle(biome).emissive === null ? 0 : EMISSIVE_GLOW;
}

/** Gas planets and giants wear a flat ring. */
export function hasPlanetRing(planet: Pick<Planet, 'biome' | 'size'>): boolean {
  return planet.biome === 'gas' || planet.size === 'giant';
}

/** Sphere radius: the size's base radius jittered by up to ±25 %. */
export function planetSphereRadius(planet: Pick<Planet, 'name' | 'angle' | 'size'>): number {
  const base = own(sizeBaseRadius, planet.size) ?? 1.2;
  const g = firstDraw(planetSeed(planet) + 8821);
  return base * (1 + (g - 0.5) * 0.5);
}

/** Axial tilt about Z, at most ±0.25 rad. */
export function planetTilt(planet: Pick<Planet, 'name' | 'angle'>): number {
  const g = firstDraw(planetSeed(planet) + 500);
  return (g - 0.5) * 0.5;
}

export function planetTexturePath(planet: Pick<Planet, 'name' | 'angle' | 'biome'>): string {
  const list = own(planetTextures, planet.biome) ?? planetTextures.barren;
  const g = firstDraw(planetSeed(planet));
  return list[Math.floor(g * list.length)];
}

/** Spin about the vertical in radians per second: big planets turn slower. */
export function planetSpinRate(size: unknown): number {
  if (size === 'giant') return 0.07;
  if (size === 'large') return 0.1;
  return 0.16;
}

// One texture object per picture, shared by every planet wearing it, so each picture is uploaded
// once. A picture decoded off the main thread (an ImageBitmap, 4.5 MB each) is closed as soon as
// it is on the GPU, which keeps drawing from its own copy; a teardown frees that copy and forgets
// such textures, so the next build fetches and decodes them again (from the page's cache).
// Pictures decoded as plain images stay with their texture for the page's life. A picture that
// failed is forgotten at the teardown, so the next build tries it again.
const textureCache = new Map<string, Texture>();
let loader: ImageLoader | null = null;
let bitmapLoader: ImageBitmapLoader | null = null;
let bitmapScale = 1;

/** The planet pictures' size in their files. */
const PICTURE_WIDTH = 1536;
const PICTURE_HEIGHT = 768;

/**
 * Pictures are decoded off the main thread where the page can (createImageBitmap), already
 * turned the way a texture wants them, and at the size the renderer was made for (see
 * planetPictureScale); elsewhere as plain images, which the upload turns.
 */
function loadPicture(path: string, texture: Texture): Promise<unknown> {
  if (typeof createImageBitmap === 'function') {
    const scale = RendererFacts.pictureScale;
    if (!bitmapLoader || bitmapScale !== scale) {
      const resize: ImageBitmapOptions =
        scale < 1 ? { resizeWidth: PICTURE_WIDTH * scale, resizeHeight: PICTURE_HEIGHT * scale, resizeQuality: 'high' } : {};
      bitmapLoader = new ImageBitmapLoader().setOptions({ imageOrientation: 'flipY', premultiplyAlpha: 'none', ...resize });
      bitmapScale = scale;
    }
    texture.flipY = false;
    return bitmapLoader.loadAsync(path);
  }
  loader ??= new ImageLoader();
  return loader.loadAsync(path);
}

/** What a planet shows when its picture never arrives: a flat mid grey, so it still reads as lit. */
function fillMissingPicture(texture: Texture): void {
  if (typeof document === 'undefined') return;
  const canvas = document.createElement('canvas');
  canvas.width = 4;
  canvas.height = 2;
  const ctx = canvas.getContext('2d');
  if (!ctx) return;
  ctx.fillStyle = '#7a7f88';
  ctx.fillRect(0, 0, 4, 2);
  texture.image = canvas;
  texture.needsUpdate = true;
}

/**
 * The cached texture of a planet's picture. The texture exists at once and the picture fills it
 * when it arrives; a failed picture stays cached (as flat grey) for the rest of this scene, and
 * the next build asks for it again (see forgetFailedPlanetTextures).
 */
export function loadPlanetTexture(planet: Pick<Planet, 'name' | 'angle' | 'biome'>, anisotropy = 1): Texture {
  const path = planetTexturePath(planet);
  const cached = textureCache.get(path);
  if (cached) return cached;
  const texture = new Texture();
  texture.colorSpace = SRGBColorSpace;
  texture.anisotropy = Math.min(8, anisotropy);
  textureCache.set(path, texture);
  loadPicture(path, texture).then(
    (image) => {
      texture.image = image;
      if (typeof (image as Partial<ImageBitmap>).close === 'function') texture.onUpdate = releaseUploadedBitmap;
      texture.needsUpdate = true;
    },
    () => {
      console.error('[VX] Failed to load planet texture:', path);
      texture.userData.failed = true;
      if (textureCache.get(path) === texture) fillMissingPicture(texture);
    },
  );
  return texture;
}

/** Called once the texture's picture is on the GPU: the decoded bitmap is not needed any more. */
function releaseUploadedBitmap(texture: Texture): void {
  texture.onUpdate = null;
  (texture.image as ImageBitmap).close();
  texture.userData.released = true;
}

/** True once the texture's picture has arrived (and maybe already gone to the GPU), or its grey stand-in. */
export function planetTextureReady(texture: Texture | null | undefined): boolean {
  if (!texture) return false;
  if (texture.userData.released === true) return true;
  const image = texture.image as { complete?: boolean; width?: number } | null | undefined;
  return !!image && image.complete !== false && (image.width ?? 0) > 0;
}

/** Forgets every cached texture; freeing them is up to the caller (see disposePlanetTextures). */
export function clearPlanetTextureCache(): void {
  textureCache.clear();
}

/**
 * Frees the GPU side of every cached texture. Pictures still held stay for the next upload; a
 * texture whose bitmap was released has nothing left to upload and is forgotten.
 */
export function disposePlanetTextures(): void {
  for (const [path, texture] of textureCache) {
    texture.dispose();
    if (texture.userData.released === true) textureCache.delete(path);
  }
}

/** Forgets the pictures that failed, so that the next build asks for them again. */
export function forgetFailedPlanetTextures(): void {
  for (const [path, texture] of textureCache) if (texture.userData.failed === true) textureCache.delete(path);
}

// Levels of detail. A planet far from the camera is a small disc on the screen, where a sphere of
// 52 × 52 segments draws thousands of triangles of a pixel or less; under software rendering
// they took half the frame. Beyond 20 radii (under about 80 pixels across at 1280 × 800) the
// sphere has 24 × 24 segments and its shell 16 × 16: the outline then strays from the true
// circle by under half a pixel. Near the camera, and on a surface, the full spheres are drawn.
export const FAR_PLANET_SEGMENTS = 24;
export const FAR_SHELL_SEGMENTS = 16;
export const FAR_DETAIL_RADII = 20;

/** A mesh's two geometries: the full one drawn near the camera, the coarse one beyond. */
class DetailLevels {
  constructor(
    private readonly mesh: Mesh,
    readonly near: BufferGeometry,
    readonly far: BufferGeometry,
  ) {}

  /**
   * Draws the level asked for. The level left behind is let go by the renderer (its buffers, not
   * its data): a planet visited once would otherwise hold both levels on the GPU for the rest of
   * the session; the next switch back uploads it again.
   */
  show(far: boolean): void {
    const geometry = far ? this.far : this.near;
    if (this.mesh.geometry === geometry) return;
    const left = this.mesh.geometry;
    this.mesh.geometry = geometry;
    left.dispose();
  }

  dispose(): void {
    this.near.dispose();
    this.far.dispose();
  }
}

/**
 * One planet of the scene: its sphere, its shell and its ring, with both levels of detail of the
 * sphere and the shell. It owns every geometry and material it made and frees them in `dispose`;
 * its picture belongs to the texture cache (freed there).
 */
export class PlanetBody implements PlanetObject {
  readonly sphereLevels: DetailLevels;
  readonly shellLevels: DetailLevels;

  constructor(
    readonly planet: Planet,
    readonly mesh: Mesh,
    readonly material: MeshStandardMaterial,
    readonly atmoMesh: Mesh,
    readonly ring: Mesh | null,
    readonly worldPos: Vector3,
    readonly radius: number,
    farSphere: BufferGeometry,
    farShell: BufferGeometry,
  ) {
    this.sphereLevels = new DetailLevels(mesh, mesh.geometry, farSphere);
    this.shellLevels = new DetailLevels(atmoMesh, atmoMesh.geometry, farShell);
  }

  /** Draws the sphere and the shell in full (near) or coarser (far). */
  showDetail(far: boolean): void {
    this.sphereLevels.show(far);
    this.shellLevels.show(far);
  }

  /** Takes the planet out of the scene and frees its geometries; its materials are retired (see renderer.ts). */
  dispose(): void {
    for (const part of [this.mesh, this.atmoMesh, this.ring]) {
      if (!part) continue;
      part.removeFromParent();
      retireMaterial(part.material as Material);
    }
    this.sphereLevels.dispose();
    this.shellLevels.dispose();
    this.ring?.geometry.dispose();
  }
}

/** Draws the planet's sphere and shell with the detail its distance from the camera calls for. */
export function applyPlanetDetail(po: PlanetObject, cameraPosition: Vector3): void {
  if (!(po instanceof PlanetBody)) return;
  po.showDetail(cameraPosition.distanceTo(po.worldPos) > FAR_DETAIL_RADII * po.radius);
}

/** Builds one planet (sphere, shell, ring when it has one) into the scene. */
export function buildPlanetObject(
  scene: Scene,
  planet: Planet,
  ringRadius: number,
): { planetObject: PlanetBody; ring: Mesh | null } {
  const d = ringRadius * mapScale;
  const worldPos = new Vector3(d * Math.cos(planet.angle), 0, d * Math.sin(planet.angle));
  const r = planetSphereRadius(planet);
  const style = biomeStyle(planet.biome);

  const material = new MeshStandardMaterial({
    map: loadPlanetTexture(planet),
    roughness: biomeRoughness(planet.biome),
    metalness: 0,
    emissive: new Color(style.emissive ?? 0x000000),
    emissiveIntensity: biomeEmissiveIntensity(planet.biome),
  });
  useSoftTerminator(material);
  const mesh = new Mesh(new SphereGeometry(r, 52, 52), material);
  mesh.position.copy(worldPos);
  mesh.castShadow = true;
  // Tilt about Z first, then the spin turns the tilted sphere about the world vertical.
  mesh.rotation.order = 'YZX';
  mesh.rotation.z = planetTilt(planet);
  scene.add(mesh);

  const atmoMesh = new Mesh(
    new SphereGeometry(1.1 * r, 32, 32),
    new MeshBasicMaterial({
      color: style.atmoColor,
      transparent: true,
      opacity: style.atmoAlpha,
      side: BackSide,
      depthWrite: false,
      blending: AdditiveBlending,
    }),
  );
  atmoMesh.position.copy(worldPos);
  scene.add(atmoMesh);

  let ring: Mesh | null = null;
  if (hasPlanetRing(planet)) {
    ring = new Mesh(
      new RingGeometry(1.45 * r, 2.5 * r, 64),
      new MeshBasicMaterial({
        color: style.atmoColor,
        transparent: true,
        opacity: 0.32,
        side: DoubleSide,
        // A flat ring never covers itself, so both faces go in one draw. Without this three.js
        // draws a transparent two-sided material twice, back faces then front, and marks it
        // changed before each pass: its program is looked up again twice a frame.
        forceSinglePass: true,
        depthWrite: false,
      }),
    );
    ring.position.copy(worldPos);
    ring.rotation.x = 0.42 * Math.PI;
    scene.add(ring);
  }

  const farSphere = new SphereGeometry(r, FAR_PLANET_SEGMENTS, FAR_PLANET_SEGMENTS);
  const farShell = new SphereGeometry(1.1 * r, FAR_SHELL_SEGMENTS, FAR_SHELL_SEGMENTS);
  const planetObject = new PlanetBody(planet, mesh, material, atmoMesh, ring, worldPos, r, farSphere, farShell);
  return { planetObject, ring };
}
