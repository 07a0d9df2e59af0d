// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { escapeHtml } from '../../system/text';

describe('escapeHtml', () => {
  it('escapes the five markup characters, the ampersand only once', () => {
    expect(escapeHtml(`<a href="x">Tom & Jerry's</a>`)).toBe(
      '&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry&#39;s&lt;/a&gt;',
    );
    expect(escapeHtml('&lt;')).toBe('&amp;lt;');
  });
});
