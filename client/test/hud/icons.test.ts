import { describe, expect, it } from 'vitest';
import { HudIcons, icon } from '../../hud/icons';

describe('icons', () => {
  it('draws a named icon square at the requested size and colour', () => {
    const svg = icon('credit', 22, '#ffb84d');
    expect([svg.getAttribute('width'), svg.getAttribute('height'), svg.getAttribute('viewBox')]).toEqual(['22', '22', '0 0 24 24']);
    expect([svg.getAttribute('stroke'), svg.getAttribute('fill'), svg.getAttribute('stroke-width')]).toEqual(['#ffb84d', 'none', '1.6']);
    expect([...svg.children].map((c) => c.tagName.toLowerCase())).toEqual(['circle', 'path', 'path']);
  });

  it('defaults to 24 px in the current colour', () => {
    const svg = icon('plus');
    expect([svg.getAttribute('width'), svg.getAttribute('stroke')]).toEqual(['24', 'currentColor']);
  });

  it.each(['nope', 'toString', '__proto__', ''])('an unknown name %j gives an empty icon of the size', (name) => {
    const svg = icon(name, 16);
    expect(svg.childElementCount).toBe(0);
    expect(svg.getAttribute('width')).toBe('16');
  });

  it('every icon is drawn with well-formed path data inside its view box', () => {
    for (const [name, shapes] of Object.entries(HudIcons)) {
      expect(shapes.length, name).toBeGreaterThan(0);
      for (const shape of shapes) {
        if (shape.kind === 'path') expect(shape.d, name).toMatch(/^M[\d.\s,MLHVCSQTAZmlhvcsqtaz-]+$/);
        else expect(shape.cx - shape.r >= 0 && shape.cx + shape.r <= 24 && shape.cy - shape.r >= 0 && shape.cy + shape.r <= 24, name).toBe(true);
      }
    }
  });
});
