/** What one conversion gave: the core's vorlaxe_convert (vorlaxe.h) with the options read as the console tool reads them. */
export interface ConvertResult {
  /**
   * The console tool's exit status for the same bytes as a file: 0 when the input had no error;
   * 1 after a fatal error (image is then null), and 1 also when the image was made but the input
   * had errors (a malformed line, an ignored extended address record, text after a record's
   * checksum, a check or forced value that could not be stored, record checksum errors under -c).
   * With '--strict' among the options: 0 (image made, at most warnings), 1 (errors, image null)
   * or 2 (a fatal error, image null).
   */
  status: number;
  /** The bytes the output file would hold (image and block fill); null exactly when the tool would leave no output file. */
  image: Uint8Array | null;
  /** Everything the run wrote to standard output. */
  stdout: string;
  /** Everything the run wrote to standard error. */
  stderr: string;
  /** The run ended on a fatal error (image is null). */
  fatal: boolean;
  /** ... and that error was the usage text (options the tool refuses). */
  usageRefusal: boolean;
  /** The address of image byte 0 (the -s address, or the lowest data address). */
  baseAddress: number;
  /** Data records were kept; lowestAddress and highestAddress hold. */
  hasData: boolean;
  /** The lowest and highest data address the first pass found. */
  lowestAddress: number;
  highestAddress: number;
  /** The check value (-f, --crc-at-end) or forced value (-F) stored into the image, or null. */
  stored: StoredValue | null;
  /** What the run placed, overlapped and skipped. */
  map: { ranges: MapRange[]; truncated: boolean };
  /**
   * Every line the run wrote to standard error, in order (their texts joined
   * are stderr), at most 65536 of them; diagnosticTotal counts all.
   */
  diagnostics: Diagnostic[];
  diagnosticTotal: number;
  diagnosticsTruncated: boolean;
  /**
   * The entry point of the input's last start record, or null: none, or the last one does not
   * read in full (a count of 04, ten hex digits, a right checksum). A merge's: of the last input
   * that has one, its line counted in that input.
   */
  start: StartAddress | null;
}

/** Type 03 gives segment and offset (CS:IP; address is CS * 16 + IP), type 05 the 32-bit address. */
export type StartAddress =
  | { kind: 'segment'; segment: number; offset: number; address: number; line: number }
  | { kind: 'linear'; address: number; line: number };

export interface StoredValue {
  kind: 'check' | 'forced';
  address: number;
  /** 8, 16 or 32 */
  width: number;
  /** as stored, cut to its width */
  value: number;
}

/** Input offsets are of the start of a record's line (its 1023-character piece for a longer one). */
export interface MapRange {
  kind: 'data' | 'overlap' | 'skipped';
  /** the input it lies in: its index in a merge's array of inputs; 0 for one input */
  file: number;
  first: number;
  /** inclusive */
  last: number;
  /** input line of the range's first record */
  line: number;
  firstOffset: number;
  lastOffset: number;
  /**
   * an overlap: the first and last record of the data range whose bytes it wrote over; null in a
   * merge when those bytes came from another input (the diagnostic names both places)
   */
  earlier: { firstOffset: number; lastOffset: number } | null;
}

export interface Diagnostic {
  /** a stable code: the vorlaxe_code enum of vorlaxe.h */
  code: number;
  /** the code's name, as stable: its enumerator in vorlaxe.h, e.g. "VORLAXE_E_MALFORMED_LINE" */
  name: string;
  severity: 'trace' | 'warning' | 'error' | 'fatal';
  /**
   * a merge's: the index of the input it concerns (of an overlap, the later writer's), null for
   * one about no input (the options, the image); null throughout a conversion of one input
   */
  file: number | null;
  /** input line, from 1 (a merge's: in its input); 0 where none applies */
  line: number;
  /** input offset of that line's start; -1 where none applies */
  offset: number;
  /** the address it concerns, or null */
  address: number | null;
  /** exactly as the tool writes it, with its line break */
  text: string;
}

/** One input of a merge: its name, as the messages give it, and its bytes. */
export interface ConvertInput {
  /** not empty, no NUL; no file of that name is opened */
  name: string;
  hex: Uint8Array | ArrayBuffer;
}

export interface ConvertSettings {
  /**
   * Input offsets where another file joined onto the input begins: no map range spans one. Not
   * with an array of inputs (a TypeError): each of those is read alone.
   */
  fileStarts?: readonly number[];
  /** false: no map (map.ranges stays empty); a large input then converts on every processor. */
  map?: boolean;
}

/**
 * Converts Intel HEX bytes as the console tool converts a file app.hex holding
 * them, run with -b and the given options (options only: no file name), e.g.
 * ['-p', '00', '-s', '8000000', '-l', '4000', '--crc=CRC-32', '--crc-at-end'].
 * Besides the letter options it takes the console tool's
 * `--crc=NAME` (or `'--crc', NAME`): a CRC of crcCatalogue() by any of its
 * names, either case, as its -k and -C would set it (not with -k or -C; an
 * unknown name is status 1, "Unknown CRC NAME; closest: A, B, C." and the
 * usage text), and `--crc-at-end`: the check value in the image's last bytes
 * (of -s and -l; without -l they follow the last data byte), computed over
 * the bytes before them (needs --crc or -k; not with -f, -F or -r).
 * '--strict' among them is the console tool's --strict (the typed call's
 * strict): every record checked in full, no offset written twice, and no
 * image after any error. Never rejects for a conversion problem: that is
 * status 1 (or 2 under --strict) and the message in stderr.
 *
 * An array of inputs in place of the bytes, e.g.
 * [{ name: 'boot.hex', hex: boot }, { name: 'app.hex', hex: app }], merges
 * them as the console tool's `vorlaxe --merge [options] --output=FILE
 * boot.hex app.hex` does: each input read as if it were alone (its own
 * address mode, segment and linear bases, word offset under -a, line
 * numbers and offsets), one image over every input's data, the options
 * applied to it as to one input's. Every message about an input begins
 * with its name and ': '; a byte written twice is one message per pair of
 * records naming both places ("Overlap at S-E: app.hex:N writes over
 * boot.hex:M."), a warning, and an error under '--strict'. '--merge'
 * among the options is taken as said already and left out. At least one
 * input (an empty array is a TypeError).
 */
export function convert(
  hex: Uint8Array | ArrayBuffer | readonly ConvertInput[],
  args?: readonly string[],
  settings?: ConvertSettings,
): Promise<ConvertResult>;

/** One CRC known by name (CRC list.txt), as --crc=NAME takes it. */
export interface CrcEntry {
  /** the catalogue's name, e.g. "CRC-32/ISO-HDLC" */
  name: string;
  /** 8, 16 or 32 */
  width: 8 | 16 | 32;
  /** hexadecimal, width / 4 digits: the polynomial (normal form, without the top bit) */
  poly: string;
  init: string;
  refin: boolean;
  refout: boolean;
  xorout: string;
  /** the CRC of the ASCII bytes "123456789", hexadecimal */
  check: string;
  /** its other names, e.g. ["CRC-32", "CRC-32/ADCCP", ...] */
  aliases: string[];
}

/** The CRCs --crc=NAME knows, in the list's order; null when the module cannot be loaded. */
export function crcCatalogue(): Promise<CrcEntry[] | null>;

/** The core's version, e.g. "2.5"; null when the module cannot be loaded. */
export function version(): Promise<string | null>;

declare const vorlaxe: {
  convert: typeof convert;
  crcCatalogue: typeof crcCatalogue;
  version: typeof version;
};
export default vorlaxe;
