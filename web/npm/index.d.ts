/** What one conversion gave: the same contract as the core's vorlaxe_convert_buffer. */
export interface ConvertResult {
  /**
   * The console tool's exit status for the same bytes as a file: 0 when the input had no error;
   * 1 after a fatal error (image is then null), and 1 also when the image was made but the input
   * had errors (a malformed line, an ignored extended address record, text after a record's
   * checksum, a check or forced value that could not be stored, record checksum errors under -c).
   */
  status: number;
  /** The bytes the output file would hold (image and block fill); null exactly when the tool would leave no output file. */
  image: Uint8Array | null;
  /** Everything the run wrote to standard output. */
  stdout: string;
  /** Everything the run wrote to standard error. */
  stderr: string;
}

/**
 * Converts Intel HEX bytes as the console tool converts a file app.hex holding
 * them, run with -b and the given options (options only: no file name), e.g.
 * ['-p', '00', '-k', '4', '-f', '8003FFC']. Never rejects for a conversion
 * problem: that is status 1 and the message in stderr.
 */
export function convert(hex: Uint8Array | ArrayBuffer, args?: readonly string[]): Promise<ConvertResult>;

/** The core's version, e.g. "2.5"; null when the module cannot be loaded. */
export function version(): Promise<string | null>;

declare const vorlaxe: { convert: typeof convert; version: typeof version };
export default vorlaxe;
