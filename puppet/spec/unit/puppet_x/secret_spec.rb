# frozen_string_literal: true

require 'spec_helper'
require 'json'
require 'puppet_x/cvclientcfg/secret'

describe PuppetX::Cvclientcfg::Secret do
  password = 'Fleet-pass;w|rd=é'.b
  # The entries of the records both engines wrote (tests/contract/records),
  # each with the password it was made of: either engine verifies the other's.
  Contract.records.each do |fixture|
    name = File.basename(fixture)
    entry = JSON.parse(File.read(fixture))['password']
    next if entry.nil?
    made_of = Contract.passwords.fetch(name).b
    it "verifies the #{entry['kdf']} entry of #{name}, and nothing else with it" do
      expect(described_class.matches?(entry, made_of)).to be(true)
      expect(described_class.matches?(entry, "#{made_of}x")).to be(false)
      expect(described_class.matches?(entry, made_of[0...-1])).to be(false)
      expect(described_class.matches?(entry, nil)).to be(false)
    end
  end

  it 'finds records of both derivations among them' do
    kdfs = Contract.records.map { |fixture| JSON.parse(File.read(fixture))['password'] }.compact.map { |entry| entry['kdf'] }
    expect(kdfs).to include('scrypt', 'pbkdf2_sha256')
  end

  it 'makes a salted scrypt entry of the fields the collection reads' do
    entry = described_class.hash_entry(password)
    expect(entry.keys.sort).to eq(['hash', 'kdf', 'n', 'p', 'r', 'salt'])
    expect(entry.values_at('kdf', 'n', 'r', 'p')).to eq(['scrypt', 16_384, 8, 1])
    expect(Base64.strict_decode64(entry['salt']).bytesize).to eq(16)
    expect(Base64.strict_decode64(entry['hash']).bytesize).to eq(32)
    expect(described_class.matches?(entry, password)).to be(true)
    expect(described_class.hash_entry(password)['salt']).not_to eq(entry['salt'])
  end

  it 'falls back on PBKDF2 where OpenSSL has no scrypt' do
    allow(described_class).to receive(:scrypt?).and_return(false)
    entry = described_class.hash_entry(password)
    expect(entry.values_at('kdf', 'rounds')).to eq(['pbkdf2_sha256', 600_000])
    expect(described_class.matches?(entry, password)).to be(true)
  end

  it 'matches no password with no entry only' do
    expect(described_class.hash_entry(nil)).to be_nil
    expect(described_class.matches?(nil, nil)).to be(true)
    expect(described_class.matches?(nil, password)).to be(false)
  end

  entries = Contract.records.map { |fixture| JSON.parse(File.read(fixture))['password'] }.compact
  scrypt = entries.find { |entry| entry['kdf'] == 'scrypt' }
  pbkdf2 = entries.find { |entry| entry['kdf'] == 'pbkdf2_sha256' }
  # Only the two entries the engines write are believed: a record asks for
  # no work, endless or weak, and gets none.
  {
    'an unknown key derivation' => scrypt.merge('kdf' => 'md5'),
    'no salt' => scrypt.reject { |key, _| key == 'salt' },
    'a salt that is no base64' => scrypt.merge('salt' => '***'),
    'an empty salt' => scrypt.merge('salt' => ''),
    'a salt of 8 bytes' => scrypt.merge('salt' => Base64.strict_encode64('s' * 8)),
    'a hash of another length' => scrypt.merge('hash' => Base64.strict_encode64('x' * 31)),
    'n as a text' => scrypt.merge('n' => '16384'),
    'n as 16384.0' => scrypt.merge('n' => 16_384.0),
    'N = 2' => scrypt.merge('n' => 2),
    'N = 32768' => scrypt.merge('n' => 32_768),
    'r = 1' => scrypt.merge('r' => 1),
    'p = 2000' => scrypt.merge('p' => 2000),
    'scrypt with rounds too' => scrypt.merge('rounds' => 600_000),
    'an extra member' => scrypt.merge('note' => 'x'),
    'no p' => scrypt.reject { |key, _| key == 'p' },
    'pbkdf2 of one round' => pbkdf2.merge('rounds' => 1),
    'pbkdf2 of 10 million rounds' => pbkdf2.merge('rounds' => 10_000_000),
    'pbkdf2 of 2^31-1 rounds' => pbkdf2.merge('rounds' => 2**31 - 1),
    'pbkdf2 with scrypt parameters' => pbkdf2.merge('n' => 16_384),
    'no Hash' => 'scrypt',
  }.each do |what, entry|
    it "matches nothing with #{what}, deriving nothing" do
      expect(OpenSSL::KDF).not_to receive(:scrypt)
      expect(OpenSSL::KDF).not_to receive(:pbkdf2_hmac)
      expect(described_class.accepted?(entry)).to be(false)
      expect(described_class.matches?(entry, password)).to be(false)
    end
  end

  describe 'the password a text gives' do
    {
      'pw' => 'pw', "pw\n" => 'pw', "pw\r\n" => 'pw', "pw\n\n" => "pw\n", "pw\r" => "pw\r", "\n" => '', '' => ''
    }.each do |text, password_of_it|
      it "takes #{text.inspect} as #{password_of_it.inspect}" do
        expect(described_class.from_text(text)).to eq(password_of_it.b)
      end
    end

    maximum = described_class::MAXIMUM_BYTES
    it "takes up to #{maximum} bytes" do
      expect(described_class.problem('x'.b * maximum)).to be_nil
      expect(described_class.problem('x'.b * (maximum + 1))).to match(%r{longer than #{maximum} bytes})
      expect(described_class.problem(''.b)).to eq('the password is empty')
      expect(described_class.problem("a\0b".b)).to match(%r{NUL})
    end
  end
end
