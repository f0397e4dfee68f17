// Reads the delimited layout with the Rust csv crate into an integer, a double, a character
// and a string, and prints the same checksum line as FELDO's reader.
//
// The crate takes a quote as the start of a quoted field only when it is the field's first
// byte. In this layout a blank comes before the string's opening quote, so the crate reads
// the string as plain text and splits it at every comma inside it: `"Goodbye, Moon"` comes
// as the two fields ` "Goodbye` and ` Moon"`. The reader joins the fields from the fourth
// on again with the commas between them, takes the blanks and then one quote off either
// end, and counts what is left, doubled quotes as two characters each: the text between
// the quotes as the file holds it, as the other readers count it.
//
// Usage: fldbench-rust-csv FILE

use std::process::exit;

#[derive(Default)]
struct Checksum {
    records: i64,
    ints: i64,
    doubles: f64,
    double_bits: u64,
    chars: i64,
    lengths: i64,
}

fn is_blank(byte: u8) -> bool {
    byte == b' ' || byte == b'\t'
}

fn trim_blanks(mut field: &[u8]) -> &[u8] {
    while let Some((&first, rest)) = field.split_first() {
        if !is_blank(first) {
            break;
        }
        field = rest;
    }
    while let Some((&last, rest)) = field.split_last() {
        if !is_blank(last) {
            break;
        }
        field = rest;
    }
    field
}

fn malformed(records: i64) -> ! {
    eprintln!("fldbench-rust-csv: malformed record {}", records + 1);
    exit(1)
}

fn number<T: std::str::FromStr>(field: Option<&[u8]>, records: i64) -> T {
    let text = field.map(trim_blanks).and_then(|bytes| std::str::from_utf8(bytes).ok());
    match text.and_then(|text| text.parse::<T>().ok()) {
        Some(value) => value,
        None => malformed(records),
    }
}

// The string field as the file holds it: the fields from the fourth on, joined again.
fn joined_string<'a>(record: &csv::ByteRecord, joined: &'a mut Vec<u8>) -> &'a [u8] {
    joined.clear();
    for (i, piece) in record.iter().skip(3).enumerate() {
        if i > 0 {
            joined.push(b',');
        }
        joined.extend_from_slice(piece);
    }
    trim_blanks(joined)
}

fn add_record(record: &csv::ByteRecord, joined: &mut Vec<u8>, sum: &mut Checksum) {
    if record.len() < 4 {
        malformed(sum.records);
    }
    sum.ints += number::<i64>(record.get(0), sum.records);
    let real = number::<f64>(record.get(1), sum.records);
    sum.doubles += real;
    sum.double_bits = sum.double_bits.wrapping_add(real.to_bits());
    match trim_blanks(&record[2]) {
        [letter] => sum.chars += i64::from(*letter as i8),
        _ => malformed(sum.records),
    }
    match joined_string(record, joined) {
        [b'"', inner @ .., b'"'] => sum.lengths += inner.len() as i64,
        _ => malformed(sum.records),
    }
}

fn main() {
    let args: Vec<String> = std::env::args().collect();
    if args.len() != 2 {
        eprintln!("usage: {} FILE", args[0]);
        exit(2);
    }
    let mut reader = match csv::ReaderBuilder::new()
        .has_headers(false)
        .flexible(true)
        .from_path(&args[1])
    {
        Ok(reader) => reader,
        Err(error) => {
            eprintln!("fldbench-rust-csv: {}: {}", args[1], error);
            exit(2);
        }
    };
    let mut sum = Checksum::default();
    let mut record = csv::ByteRecord::new();
    let mut joined = Vec::new();
    loop {
        match reader.read_byte_record(&mut record) {
            Ok(true) => {}
            Ok(false) => break,
            Err(error) => {
                eprintln!("fldbench-rust-csv: {}", error);
                exit(1);
            }
        }
        add_record(&record, &mut joined, &mut sum);
        sum.records += 1;
    }
    // The shortest text that reads back as the same double, like %.17g for the driver.
    println!(
        "records={} ints={} doubles={:e} dbits={} chars={} lengths={}",
        sum.records, sum.ints, sum.doubles, sum.double_bits, sum.chars, sum.lengths
    );
}
